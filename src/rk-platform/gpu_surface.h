#pragma once
// Surfaces: where a device's frames are shown, in WebGPU's terms. A surface offers its formats,
// present modes and alpha modes, is configured with one of each and a size, hands out a texture
// to draw the next frame into (acquire) and shows it (present).
//
// The frame texture is the surface's own intermediate texture of the configured size and
// format; presenting hands it to the surface's target, which for a window copies it onto the
// window's framebuffer and swaps buffers. The target is the seam between the surface and what
// shows it: a window (gpu_window_surface.h) or an off-screen target (gpu_offscreen_surface.h),
// which tests also use to make acquires time out or find the surface outdated or lost.
//
// Move-only; every call on the device's thread, with the device's context current.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "gpu_device.h"
#include "gpu_texture.h"
#include "gpu_types.h"

namespace rk::platform {

enum class PresentMode : std::uint8_t {
  Fifo,       // waits for the vertical blank (swap interval 1)
  Immediate,  // presents at once (swap interval 0)
  Mailbox,    // replaces a waiting frame; OpenGL surfaces do not offer it
};

enum class CompositeAlphaMode : std::uint8_t { Opaque, PreMultiplied, PostMultiplied, Inherit };

// Why no frame texture could be acquired.
enum class SurfaceError : std::uint8_t { Timeout, Outdated, Lost, OutOfMemory };

// "Fifo", "Immediate", "Mailbox"; "Opaque" ...; "Timeout", "Outdated", "Lost", "OutOfMemory".
const char* present_mode_name(PresentMode mode);
const char* alpha_mode_name(CompositeAlphaMode mode);
const char* surface_error_name(SurfaceError error);

// What a surface offers, each list in the surface's order of preference.
struct GpuSurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
};

struct GpuSurfaceConfiguration {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
  std::uint32_t desired_maximum_frame_latency = 2;
  TextureUsage usage = TextureUsage::RenderAttachment;
  std::vector<TextureFormat> view_formats{};
};

// What shows a surface's frames. Implementations: the window target and the off-screen target.
class GpuSurfaceTarget {
 public:
  virtual ~GpuSurfaceTarget() = default;

  virtual GpuSurfaceCapabilities capabilities() const = 0;
  // Asked before every acquire: why the next frame cannot be drawn now, or nothing.
  virtual std::optional<SurfaceError> acquire_status() = 0;
  // The configured present mode, applied to what shows the frames.
  virtual void set_present_mode(PresentMode mode) = 0;
  // Shows `frame` (the configured size and format, rows from the top).
  virtual void show(const GpuTexture& frame) = 0;
};

// The texture a frame is drawn into, from acquire to present.
struct GpuSurfaceTexture {
  GpuTexture texture;
};

class GpuSurface {
 public:
  explicit GpuSurface(std::unique_ptr<GpuSurfaceTarget> target);
  GpuSurface(GpuSurface&&) noexcept;
  GpuSurface& operator=(GpuSurface&&) noexcept;
  ~GpuSurface();

  GpuSurfaceCapabilities capabilities() const { return target_->capabilities(); }
  // Refuses a format, present mode or alpha mode the surface does not offer, an empty size, and
  // usages beyond render-attachment, copy-source and texture-binding; the frame texture follows
  // the new size and format.
  std::expected<void, GpuError> configure(GpuDevice& device,
                                          const GpuSurfaceConfiguration& configuration);
  // The frame texture for the next frame (usages render-attachment, copy-source and
  // texture-binding), or why there is none; Lost before the first configure.
  std::expected<GpuSurfaceTexture, SurfaceError> acquire();
  // Shows the acquired frame.
  void present(const GpuSurfaceTexture& frame);

  const std::optional<GpuSurfaceConfiguration>& configuration() const { return configuration_; }
  // The frame texture (what the last present showed, once a frame has been drawn); empty before
  // the first configure. Off-screen renderings and tests read it back.
  const GpuTexture& frame_texture() const { return frame_; }
  GpuSurfaceTarget& target() { return *target_; }

 private:
  std::unique_ptr<GpuSurfaceTarget> target_;
  std::optional<GpuSurfaceConfiguration> configuration_;
  GpuTexture frame_;
};

}  // namespace rk::platform
