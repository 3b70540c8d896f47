#pragma once
// Paint callbacks: shapes the GUI renderer does not draw from triangles but hands to their own
// GPU code, in painting order with the other shapes. Before its render pass the renderer calls
// every callback's prepare (make buffers, queue writes); inside the pass it calls paint with the
// viewport set to the shape's rectangle and the scissor to the clip rectangle, then restores its
// own state.
//
// Callbacks run on the renderer's thread; a callback object lives for one frame.

#include <imgui.h>
#include <imgui_internal.h>

#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "rk-platform/gpu_command.h"
#include "rk-platform/gpu_device.h"

namespace rk::ui {

// GPU objects that callbacks of one kind share for the renderer's lifetime, one value per type.
class CallbackResources {
 public:
  template <typename T>
  T* get() {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <typename T>
  T& insert(T value) {
    auto& slot = values_[std::type_index(typeid(T))];
    slot = std::move(value);
    return *std::any_cast<T>(&slot);
  }

 private:
  std::unordered_map<std::type_index, std::any> values_;
};

struct PaintInfo {
  platform::GpuDevice& device;
  platform::GpuQueue& queue;
  float pixels_per_point = 1.0f;
  platform::TextureFormat target_format = platform::TextureFormat::Rgba8UnormSrgb;
};

class PaintCallback {
 public:
  virtual ~PaintCallback() = default;
  virtual void prepare(const PaintInfo& info, CallbackResources& resources) = 0;
  virtual void paint(platform::GpuRenderPass& pass, CallbackResources& resources) = 0;
};

// A paint callback with the rectangle (points) it may draw in.
struct PaintShape {
  ImRect rect;
  std::shared_ptr<PaintCallback> callback;
};

// The draw-list callback that marks a PaintShape; its user data is the shape. The renderer
// recognises it and never calls it.
void paint_shape_marker(const ImDrawList* list, const ImDrawCmd* command);

}  // namespace rk::ui
