#pragma once
// The headless GPU of the renderer benchmarks: one surfaceless EGL context for the whole run,
// current on the benchmark thread, and devices made on it.

#include <cstdio>
#include <cstdlib>

#include "rk-platform/egl_context.h"
#include "rk-platform/gpu_device.h"

namespace rk::bench {

inline platform::GpuDevice headless_gpu_device(platform::GpuDeviceDescriptor descriptor) {
  // Kept for the whole run: the driver is torn down by the process exit.
  static platform::EglContext* context = [] {
    auto created = platform::EglContext::create();
    if (!created) {
      std::fprintf(stderr, "no headless OpenGL context: %s\n", created.error().c_str());
      std::exit(1);
    }
    return new platform::EglContext(std::move(*created));
  }();
  (void)context;
  auto device = platform::GpuDevice::create(descriptor);
  if (!device) {
    std::fprintf(stderr, "no GPU device: %s\n", device.error().text.c_str());
    std::exit(1);
  }
  return std::move(*device);
}

// Waits for the GPU work submitted so far: a map request completes once the GPU passes it.
class GpuFence {
 public:
  explicit GpuFence(platform::GpuDevice& device)
      : device_(device),
        buffer_(*device.create_buffer(
            {.label = "bench-fence",
             .size = 256,
             .usage = platform::BufferUsage::MapRead | platform::BufferUsage::CopyDst})) {}
  void wait() {
    buffer_.map_async(platform::MapMode::Read, [](bool) {});
    device_.poll(platform::PollMode::Wait);
    buffer_.unmap();
  }

 private:
  platform::GpuDevice& device_;
  platform::GpuBuffer buffer_;
};

}  // namespace rk::bench
