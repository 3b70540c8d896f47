#include "rk-render/upload_ring.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace rk::render {

using platform::BufferUsage;
using platform::GpuBuffer;
using platform::GpuError;
using platform::GpuErrorKind;

// The staging buffers the GPU has finished with, each mapped for writing.
struct UploadRing::Pool {
  std::mutex mutex;
  std::vector<GpuBuffer> buffers;  // guarded by mutex

  // Takes a buffer of exactly `size` bytes; the pool's order is not kept.
  GpuBuffer take(std::uint64_t size) {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      if (buffers[i].size() != size) continue;
      GpuBuffer found = std::move(buffers[i]);
      buffers[i] = std::move(buffers.back());
      buffers.pop_back();
      return found;
    }
    return {};
  }

  // A buffer mapped again: pooled when there is room (for a large one, when no other large one
  // is pooled), else released.
  void give_back(GpuBuffer buffer) {
    std::lock_guard lock(mutex);
    if (buffers.size() >= kMaxPooledStagingBuffers) return;
    const auto large = [](const GpuBuffer& b) { return b.size() > kLargeStagingBufferBytes; };
    if (large(buffer) && std::ranges::any_of(buffers, large)) return;
    buffers.push_back(std::move(buffer));
  }
};

std::uint32_t staging_row_pitch(std::uint32_t width, std::uint32_t bytes_per_texel) {
  const std::uint64_t row = std::uint64_t(width) * bytes_per_texel;
  const std::uint64_t a = platform::kGpuCopyRowAlignment;
  return std::uint32_t((row + a - 1) / a * a);
}

std::vector<UploadChunk> upload_chunks(std::uint32_t height, std::uint32_t pitch,
                                       std::uint64_t max_buffer_size) {
  // An empty row counts as one byte, so that the division is defined.
  const std::uint64_t per_chunk = std::max<std::uint64_t>(max_buffer_size / std::max(pitch, 1u), 1);
  const auto rows_per_chunk =
      std::uint32_t(std::min<std::uint64_t>(std::max(height, 1u), per_chunk));
  std::vector<UploadChunk> chunks;
  for (std::uint32_t row0 = 0; row0 < height; row0 += rows_per_chunk) {
    chunks.push_back({row0, std::min(height - row0, rows_per_chunk)});
  }
  return chunks;
}

UploadRing::UploadRing() : pool_(std::make_shared<Pool>()) {}
UploadRing::~UploadRing() = default;

std::vector<std::uint64_t> UploadRing::pooled_sizes() const {
  std::lock_guard lock(pool_->mutex);
  std::vector<std::uint64_t> sizes;
  for (const GpuBuffer& buffer : pool_->buffers) sizes.push_back(buffer.size());
  return sizes;
}

std::expected<void, GpuError> UploadRing::upload(platform::GpuDevice& device,
                                                 const platform::GpuTexture& texture,
                                                 std::span<const std::uint8_t> pixels,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t first_row) {
  const std::uint32_t texel = platform::bytes_per_texel(texture.format());
  const std::uint64_t row_length = std::uint64_t(width) * texel;
  if (pixels.size() < row_length * height) {
    return std::unexpected(
        GpuError{GpuErrorKind::Validation,
                 fmt::format("upload into \"{}\": {} bytes cannot hold {} x {} texels of {} bytes",
                             texture.label(), pixels.size(), width, height, texel)});
  }
  if (width > texture.width() || height > texture.height() ||
      first_row > texture.height() - height) {
    return std::unexpected(GpuError{
        GpuErrorKind::Validation,
        fmt::format("upload of {} x {} at row {} exceeds texture \"{}\" of {} x {}", width,
                    height, first_row, texture.label(), texture.width(), texture.height())});
  }

  const std::uint32_t pitch = staging_row_pitch(width, texel);
  // Staging buffers whose copies finished since the last poll return to the pool first.
  device.poll();

  auto encoder = device.create_command_encoder("staging-copy");
  std::vector<GpuBuffer> used;
  for (const UploadChunk& chunk : upload_chunks(height, pitch, device.limits().max_buffer_size)) {
    const std::uint64_t size = std::uint64_t(chunk.rows) * pitch;
    GpuBuffer buffer = pool_->take(size);
    if (!buffer) {
      auto created = device.create_buffer({.label = "staging-upload",
                                           .size = size,
                                           .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                           .mapped_at_creation = true});
      if (!created) return std::unexpected(created.error());
      buffer = std::move(*created);
      ++created_;
    }
    // Rows go to their pitch; the padding at the end of each pitch is left as it is.
    std::byte* const staging = buffer.mapped_range().data();
    const std::uint8_t* source = pixels.data() + std::uint64_t(chunk.first_row) * row_length;
    for (std::uint32_t i = 0; i < chunk.rows; ++i) {
      std::memcpy(staging + std::uint64_t(i) * pitch, source + std::uint64_t(i) * row_length,
                  std::size_t(row_length));
    }
    buffer.unmap();
    encoder.copy_buffer_to_texture(
        {buffer, 0, pitch, chunk.rows},
        {.texture = texture, .mip_level = 0, .x = 0, .y = first_row + chunk.first_row}, width,
        chunk.rows);
    used.push_back(std::move(buffer));
  }

  auto commands = encoder.finish();
  if (!commands) return std::unexpected(commands.error());
  auto submitted = device.queue().submit(std::move(*commands));

  // Each buffer asks to be mapped again; its completion keeps the pool alive.
  for (GpuBuffer& buffer : used) {
    buffer.map_async(platform::MapMode::Write, [pool = pool_, buffer](bool mapped) mutable {
      if (mapped) pool->give_back(std::move(buffer));
    });
  }
  return submitted;
}

}  // namespace rk::render
