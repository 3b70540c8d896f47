#pragma once
// A surface target that shows its frames nowhere: for renderings without a window (offline
// pictures, tests), where the frame texture is read back instead. Tests script it: the formats
// and modes it offers, and the failures the next acquires meet (a display server's timeouts,
// outdated and lost surfaces), one a call, in order.
//
// Used on the device's thread only.

#include <cstdint>
#include <deque>
#include <optional>

#include "gpu_surface.h"

namespace rk::platform {

class OffscreenSurfaceTarget final : public GpuSurfaceTarget {
 public:
  // By default Rgba8Unorm, Fifo and Immediate, Opaque.
  OffscreenSurfaceTarget();
  explicit OffscreenSurfaceTarget(GpuSurfaceCapabilities capabilities)
      : capabilities_(std::move(capabilities)) {}

  GpuSurfaceCapabilities capabilities() const override { return capabilities_; }
  std::optional<SurfaceError> acquire_status() override;
  void set_present_mode(PresentMode mode) override { present_mode_ = mode; }
  void show(const GpuTexture&) override { ++shown_; }

  // What the surface offers from now on (a lost surface may come back offering less).
  void offer(GpuSurfaceCapabilities capabilities) { capabilities_ = std::move(capabilities); }
  // The next acquire fails with `error` (queued after failures scripted before).
  void fail_next_acquire(SurfaceError error) { failures_.push_back(error); }

  std::uint64_t shown_count() const { return shown_; }
  std::optional<PresentMode> present_mode() const { return present_mode_; }

 private:
  GpuSurfaceCapabilities capabilities_;
  std::deque<SurfaceError> failures_;
  std::optional<PresentMode> present_mode_;
  std::uint64_t shown_ = 0;
};

}  // namespace rk::platform
