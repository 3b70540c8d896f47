#pragma once
// GPU buffers: uniform (std140), vertex, index and storage buffers, and the CPU-visible staging
// buffers that carry pixels to and from textures (OpenGL pixel buffer objects).
//
// A staging buffer (MapWrite or MapRead usage) follows WebGPU's mapping cycle: it is mapped
// (at creation, or when a map request completes), the CPU writes or reads mapped_range(), it is
// unmapped before the GPU uses it, and map_async asks for it back. The request completes inside a
// later GpuDevice::poll once a fence shows that the GPU work submitted before the request has
// finished; no call waits unless poll is asked to.
//
// Handles are shared references; all calls on the device's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "gpu_types.h"

namespace rk::platform {

struct GpuBufferObject;

enum class MapMode : std::uint8_t { Read, Write };

struct GpuBufferDescriptor {
  std::string label{};
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  bool mapped_at_creation = false;  // only with MapWrite usage
};

// Runs inside GpuDevice::poll: true when the buffer is mapped now, false when the request failed
// (the buffer was misused, or the device went away first).
using GpuMapCallback = std::move_only_function<void(bool mapped)>;

class GpuBuffer : public GpuHandle<GpuBufferObject> {
 public:
  using GpuHandle::GpuHandle;

  std::uint64_t size() const;
  BufferUsage usage() const;
  const std::string& label() const;

  bool is_mapped() const;
  // The whole buffer while it is mapped; empty otherwise.
  std::span<std::byte> mapped_range() const;
  void unmap();
  // Asks for the buffer back mapped; `callback` runs inside a later GpuDevice::poll.
  void map_async(MapMode mode, GpuMapCallback callback);
};

}  // namespace rk::platform
