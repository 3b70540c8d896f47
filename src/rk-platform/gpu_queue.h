#pragma once
// The device's queue: submission of command buffers and direct buffer writes, executed in the
// order of the calls. Nothing waits for the GPU; completion is observed through buffer map
// requests (GpuBuffer::map_async) and work-done requests, answered inside GpuDevice::poll.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "gpu_buffer.h"
#include "gpu_command.h"
#include "gpu_types.h"

namespace rk::platform {

struct GpuDeviceState;

class GpuQueue {
 public:
  GpuQueue() = default;  // an empty handle
  explicit GpuQueue(std::shared_ptr<GpuDeviceState> device) : device_(std::move(device)) {}

  // Runs the commands. An encoder error was reported by finish(); what is reported here is what
  // the device refused while executing (out of memory, a buffer used while mapped).
  std::expected<void, GpuError> submit(GpuCommandBuffer commands);
  // Starts the work submitted so far now: a software rasteriser would otherwise run it together
  // with whatever comes next, when something waits for it.
  void flush();
  // Calls back from a later GpuDevice::poll once the GPU has run everything submitted so far
  // (true), or with false when the device is gone; answered in order with the map requests.
  void on_submitted_work_done(GpuMapCallback callback);
  // Writes bytes into a buffer with CopyDst usage, ordered after everything submitted before.
  std::expected<void, GpuError> write_buffer(const GpuBuffer& buffer, std::uint64_t offset,
                                             std::span<const std::byte> bytes);

 private:
  std::shared_ptr<GpuDeviceState> device_;
};

}  // namespace rk::platform
