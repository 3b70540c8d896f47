// Surface configuration, the frame texture, acquire and present.
#include "gpu_surface.h"

#include <fmt/format.h>

#include <algorithm>

namespace rk::platform {

namespace {

// Configures a surface against what its target offers, keeps one intermediate texture of the
// configured size and format, and lends that texture out frame by frame. A successful configure
// has to come first, since it fills both the frame texture and the stored configuration that
// acquire depends on. acquire then lets the target veto the next frame, and present passes the
// drawn texture on to the target. The name functions turn enumerators into text, which configure
// uses in its refusals.
template <typename T>
bool offered(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The frame texture is created with all three usages whatever the configuration asks for, so a
// change of usage alone never needs a new texture.
constexpr TextureUsage kFrameUsage =
    TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding;

}  // namespace

const char* present_mode_name(PresentMode mode) {
  switch (mode) {
    case PresentMode::Fifo:
      return "Fifo";
    case PresentMode::Immediate:
      return "Immediate";
    case PresentMode::Mailbox:
      return "Mailbox";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default, so a
  // compiler can warn when a new one is left out.
  return "Fifo";
}

const char* alpha_mode_name(CompositeAlphaMode mode) {
  switch (mode) {
    case CompositeAlphaMode::Opaque:
      return "Opaque";
    case CompositeAlphaMode::PreMultiplied:
      return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied:
      return "PostMultiplied";
    case CompositeAlphaMode::Inherit:
      return "Inherit";
  }
  return "Opaque";
}

const char* surface_error_name(SurfaceError error) {
  switch (error) {
    case SurfaceError::Timeout:
      return "Timeout";
    case SurfaceError::Outdated:
      return "Outdated";
    case SurfaceError::Lost:
      return "Lost";
    case SurfaceError::OutOfMemory:
      return "OutOfMemory";
  }
  return "Lost";
}

GpuSurface::GpuSurface(std::unique_ptr<GpuSurfaceTarget> target) : target_(std::move(target)) {}
GpuSurface::GpuSurface(GpuSurface&&) noexcept = default;
GpuSurface& GpuSurface::operator=(GpuSurface&&) noexcept = default;
GpuSurface::~GpuSurface() = default;

std::expected<void, GpuError> GpuSurface::configure(GpuDevice& device,
                                                    const GpuSurfaceConfiguration& c) {
  const GpuSurfaceCapabilities caps = target_->capabilities();
  if (!offered(caps.formats, c.format)) {
    return std::unexpected(GpuError{
        GpuErrorKind::Validation,
        fmt::format("the surface does not offer the format {}", texture_format_name(c.format))});
  }
  if (!offered(caps.present_modes, c.present_mode)) {
    return std::unexpected(GpuError{GpuErrorKind::Validation,
                                    fmt::format("the surface does not offer the present mode {}",
                                                present_mode_name(c.present_mode))});
  }
  if (!offered(caps.alpha_modes, c.alpha_mode)) {
    return std::unexpected(GpuError{GpuErrorKind::Validation,
                                    fmt::format("the surface does not offer the alpha mode {}",
                                                alpha_mode_name(c.alpha_mode))});
  }
  // The mask finds bits outside the three allowed usages; the second test demands
  // RenderAttachment. CopySrc alone passes the first and fails the second.
  if ((std::uint32_t(c.usage) & ~std::uint32_t(kFrameUsage)) != 0 ||
      !has(c.usage, TextureUsage::RenderAttachment)) {
    return std::unexpected(GpuError{GpuErrorKind::Validation,
                                    "a surface's frames are render attachments, copy sources and "
                                    "sampled textures only"});
  }
  // Only size and format decide on replacement: a new present mode keeps the texture, and handles
  // from earlier acquires still refer to it.
  if (!frame_ || frame_.width() != c.width || frame_.height() != c.height ||
      frame_.format() != c.format) {
    // A size the device cannot hold is refused here, before anything changes.
    auto frame = device.create_texture({.label = "surface-frame",
                                        .width = c.width,
                                        .height = c.height,
                                        .format = c.format,
                                        .usage = kFrameUsage});
    if (!frame) return std::unexpected(frame.error());
    // This drops only the surface's own reference; a frame the caller still holds keeps the old
    // texture alive.
    frame_ = std::move(*frame);
  }
  // Every refusal lies above this point, so a failed configure leaves the target's mode, the frame
  // texture and the old configuration as they were.
  target_->set_present_mode(c.present_mode);
  configuration_ = c;
  return {};
}

std::expected<GpuSurfaceTexture, SurfaceError> GpuSurface::acquire() {
  // Returns before the target is asked, so a failure waiting in the target is not used up by an
  // unconfigured surface.
  if (!configuration_) return std::unexpected(SurfaceError::Lost);
  if (auto status = target_->acquire_status()) return std::unexpected(*status);
  // A copy of the handle, not of the texels: each acquire gives the same texture until configure
  // replaces it.
  return GpuSurfaceTexture{frame_};
}

void GpuSurface::present(const GpuSurfaceTexture& frame) { target_->show(frame.texture); }

}  // namespace rk::platform
