#pragma once
// The UploadRing: every texel the renderer puts on the GPU goes through it. It copies tightly
// packed rows into level 0 of a texture through CPU-visible staging buffers, in chunks of rows
// that keep each buffer within the device's maximum buffer size, and never waits for the GPU.
// Staging buffers come back mapped through their map requests (completed inside device polls)
// into a pool of at most kMaxPooledStagingBuffers, one of them larger than
// kLargeStagingBufferBytes, reused by uploads of exactly the same size (successive video frames,
// same-sized images), so such a stream allocates nothing after warm-up.
//
// Threads: called on the event-loop thread. The pool is guarded by its own mutex because map
// completions run on whichever thread polls the device; the lock is held only to find, remove or
// add a pool entry, never while writing pixels or calling the GPU layer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "rk-platform/gpu_device.h"

namespace rk::render {

inline constexpr std::size_t kMaxPooledStagingBuffers = 3;
// Of the staging buffers larger than this (a full-size photograph's, not a screen's) the pool
// keeps one: the next such upload reuses it, and the second one a burst of them made is released
// when it returns instead of being held for an upload that rarely needs two.
inline constexpr std::uint64_t kLargeStagingBufferBytes = 40ull << 20;

// The staging row pitch: the row length rounded up to the copy alignment of 256 bytes (0 for an
// empty row).
std::uint32_t staging_row_pitch(std::uint32_t width, std::uint32_t bytes_per_texel);

// One chunk of an upload: `rows` rows starting at row `first_row`.
struct UploadChunk {
  std::uint32_t first_row;
  std::uint32_t rows;
};

// The chunks of an upload of `height` rows of `pitch` bytes within buffers of at most
// `max_buffer_size` bytes: at least one row a chunk even when one row is larger.
std::vector<UploadChunk> upload_chunks(std::uint32_t height, std::uint32_t pitch,
                                       std::uint64_t max_buffer_size);

class UploadRing {
 public:
  UploadRing();
  UploadRing(const UploadRing&) = delete;
  UploadRing& operator=(const UploadRing&) = delete;
  ~UploadRing();

  // Copies `height` rows of `width` texels from `pixels` (rows back to back, no padding) into
  // mip level 0 of `texture`, from column 0 of row `first_row` on (the top-left corner unless a
  // band of rows further down is uploaded), and submits the copy on the device's queue. A source
  // shorter than width x height texels, or a texture level smaller than the region, is refused
  // before anything is copied. The copy has not necessarily run on return.
  std::expected<void, platform::GpuError> upload(platform::GpuDevice& device,
                                                 const platform::GpuTexture& texture,
                                                 std::span<const std::uint8_t> pixels,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t first_row = 0);

  // "staging-ring".
  const char* name() const { return "staging-ring"; }

  // The sizes of the staging buffers pooled now, and how many staging buffers were ever
  // created, for diagnostics, tests and benchmarks.
  std::vector<std::uint64_t> pooled_sizes() const;
  std::uint64_t created_buffer_count() const { return created_; }

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
  std::uint64_t created_ = 0;
};

}  // namespace rk::render
