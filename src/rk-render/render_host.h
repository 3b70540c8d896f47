#pragma once
// RenderHost: the one interface through which the viewer engine and the shell drive the GPU
// renderer, declared in slot order. No operation blocks on the GPU.
//
// Threads: every operation on the event-loop thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "rk-decode/colour_transform.h"
#include "rk-platform/gpu_device.h"
#include "rk-render/slot_identity.h"
#include "rk-render/view_transform.h"

namespace rk::render {

class RenderHost {
 public:
  virtual ~RenderHost() = default;

  // Uploads one whole image (RGBA8 sRGB-encoded straight alpha, or RGBA half floats in linear
  // light) and shows it as the Single picture.
  virtual void upload_image(std::span<const std::uint8_t> pixels, std::uint32_t width,
                            std::uint32_t height, const decode::ColourTransform& colour,
                            bool is_f16, float peak) = 0;
  // P010 planes can be sampled on the GPU.
  virtual bool supports_p010() const = 0;
  // From now on only the background is drawn; the ring and the Single picture are kept.
  virtual void show_blank() = 0;
  // Stores the view and places the picture again.
  virtual void set_view_transform(const ViewTransform& view) = 0;
  // A ring of `capacity` empty slots; the presented slot's picture stays on screen as the held
  // texture.
  virtual void reset_ring(std::size_t capacity) = 0;
  // Uploads into a ring slot, with a mip chain when `mips` is set, without changing what is on
  // display; false when the slot does not hold the image now.
  virtual bool upload_slot(std::size_t slot, std::span<const std::uint8_t> pixels,
                           std::uint32_t width, std::uint32_t height,
                           const decode::ColourTransform& colour, bool is_f16, float peak,
                           bool mips, const SlotIdentity& identity) = 0;
  virtual std::pair<std::uint32_t, std::uint32_t> surface_size() const = 0;
  // The letterbox colour, sRGB bytes; the next scene pass clears with it.
  virtual void set_background(std::uint8_t red, std::uint8_t green, std::uint8_t blue) = 0;
  // The band at the top kept free for the toolbar, used from the next placement on.
  virtual void set_toolbar_inset(std::uint32_t pixels) = 0;
  virtual platform::GpuDevice& device() = 0;
  virtual platform::GpuQueue& queue() = 0;
  // The size of the picture on display.
  virtual std::pair<std::uint32_t, std::uint32_t> image_size() const = 0;
  // The highlight roll-off headroom of the present pass on an HDR surface, at least 1.
  virtual void set_edr_headroom(float headroom) = 0;
  // None on an SDR surface; otherwise whether the output was detected as HDR.
  virtual std::optional<bool> hdr_output() const = 0;
  // Runs the completions of finished GPU work without waiting (staging buffers return to the
  // upload ring's pool); the engine calls it after every frame.
  virtual void poll_device() = 0;
};

}  // namespace rk::render
