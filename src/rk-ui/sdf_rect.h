#pragma once
// Rounded rectangles drawn on the GPU: a paint callback whose fragment shader evaluates the
// rounded box's signed distance per pixel and anti-aliases its edge over the distance's change
// across one pixel, with an optional border band just inside the edge drawn over the fill. Their
// cost does not grow with radius or size, and edges stay sharp at any scale.
//
//   ui.add_paint_shape(ImGui::GetWindowDrawList(), paint_sdf_rect(rect, 8, fill, 1, border));
//
// Each rectangle is a new callback for one frame: one 64-byte uniform buffer, one bind group,
// one queued write and one 3-vertex draw. The pipeline is made by a renderer's first prepare.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "rk-platform/gpu_bind_group.h"
#include "rk-platform/gpu_buffer.h"
#include "rk-platform/gpu_pipeline.h"
#include "rk-ui/colour.h"
#include "rk-ui/paint_callback.h"

namespace rk::ui {

// The uniform record as the shader declares it (std140, 64 bytes).
struct SdfRectUniform {
  std::array<float, 2> rect_min;   // pixels
  std::array<float, 2> rect_size;  // pixels
  float radius;                    // pixels
  float border_w;                  // pixels
  std::array<float, 2> pad0;
  std::array<float, 4> fill;    // linear light, premultiplied
  std::array<float, 4> border;  // linear light, premultiplied
};
static_assert(sizeof(SdfRectUniform) == 64);

// The pipeline and its layouts, shared by every rectangle of one renderer.
struct SdfRectResources {
  platform::GpuShaderModule module;
  platform::GpuBindGroupLayout layout;
  platform::GpuPipelineLayout pipeline_layout;
  platform::GpuRenderPipeline pipeline;
};

// A GUI colour as the shader takes it: each byte decoded with the sRGB curve, alpha / 255.
std::array<float, 4> linear_premultiplied(Colour c);

class SdfRectCallback final : public PaintCallback {
 public:
  SdfRectCallback(ImRect rect, float radius, float border_width, Colour fill, Colour border);

  // The record for this rectangle at `pixels_per_point`.
  SdfRectUniform uniform(float pixels_per_point) const;

  void prepare(const PaintInfo& info, CallbackResources& resources) override;
  void paint(platform::GpuRenderPass& pass, CallbackResources& resources) override;

  const ImRect& rect() const { return rect_; }
  float radius() const { return radius_; }
  float border_width() const { return border_width_; }
  const std::array<float, 4>& fill() const { return fill_; }
  const std::array<float, 4>& border() const { return border_; }

 private:
  struct Slot {
    platform::GpuBuffer buffer;
    platform::GpuBindGroup group;
  };

  ImRect rect_;  // points
  float radius_, border_width_;
  std::array<float, 4> fill_, border_;
  // Written once by prepare; a second pair is released instead.
  std::mutex slot_mutex_;
  std::optional<Slot> gpu_slot_;
};

// The paint shape of one rounded rectangle: its callback, and `rect` grown by 2 points on every
// side for the anti-aliased fringe.
PaintShape paint_sdf_rect(const ImRect& rect, float radius, Colour fill, float border_width,
                          Colour border);

}  // namespace rk::ui
