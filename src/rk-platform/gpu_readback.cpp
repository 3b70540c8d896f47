/*
 * Copies GPU textures and buffers into CPU vectors, blocking until the data has arrived. Both
 * readers create a mappable staging buffer, record a copy into it and pass the encoder to a shared
 * helper that submits, requests the mapping and polls until it is answered. Only after that
 * succeeds may the mapped bytes be read. Textures go through the staging buffer in bands of rows,
 * which also strips the row padding the copy needs; buffers go in one copy.
 */
#include "gpu_readback.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace rk::platform {

namespace {

// Submits the commands, asks for `target` mapped for reading and waits for it.
std::expected<void, GpuError> submit_and_map(GpuDevice& device, GpuCommandEncoder encoder,
                                             GpuBuffer& target, const std::string& what) {
  // Recording errors surface here and execution errors at the submission; either one returns
  // before a mapping is requested.
  auto commands = encoder.finish();
  if (!commands) return std::unexpected(commands.error());
  if (auto submitted = device.queue().submit(std::move(*commands)); !submitted) {
    return std::unexpected(submitted.error());
  }
  // The callback writes to this local by reference, so it has to run before the function returns;
  // the waiting poll below is what gets it answered. Starting from false means that an unanswered
  // request counts as a failure too.
  bool mapped = false;
  target.map_async(MapMode::Read, [&mapped](bool ok) { mapped = ok; });
  device.poll(PollMode::Wait);
  if (!mapped) {
    return std::unexpected(
        GpuError{GpuErrorKind::Validation, fmt::format("{} could not be read back", what)});
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, GpuError> read_texture_level(GpuDevice& device,
                                                                      const GpuTexture& texture,
                                                                      std::uint32_t level) {
  if (level >= texture.mip_level_count()) {
    return std::unexpected(
        GpuError{GpuErrorKind::Validation,
                 fmt::format("texture \"{}\" has no level {}", texture.label(), level)});
  }
  const std::uint32_t width = mip_level_size(texture.width(), level);
  const std::uint32_t height = mip_level_size(texture.height(), level);
  const std::uint64_t row_bytes = std::uint64_t(width) * bytes_per_texel(texture.format());
  // Rounds the row up to the copy alignment. With an alignment of 256, for example, 100 texels of
  // 4 bytes make 400 bytes and a pitch of 512.
  const std::uint64_t pitch =
      (row_bytes + kGpuCopyRowAlignment - 1) / kGpuCopyRowAlignment * kGpuCopyRowAlignment;
  // Rows that fit the largest buffer, but no more than the level has. At pitch 512 and a limit of
  // 1,000,000 bytes that is 1953, so a level 4096 rows high takes bands of 1953, 1953 and 190. The
  // lower bound of 1 matters because a step of 0 would keep the loop below from advancing.
  const std::uint32_t rows_per_chunk =
      std::uint32_t(std::clamp<std::uint64_t>(device.limits().max_buffer_size / pitch, 1, height));

  // Sized without padding, by row_bytes rather than pitch, since the result is tightly packed.
  std::vector<std::uint8_t> texels(std::size_t(row_bytes * height));
  auto buffer = device.create_buffer({.label = "readback",
                                      .size = pitch * rows_per_chunk,
                                      .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  if (!buffer) return std::unexpected(buffer.error());

  for (std::uint32_t row0 = 0; row0 < height; row0 += rows_per_chunk) {
    const std::uint32_t rows = std::min(rows_per_chunk, height - row0);
    // Each band needs its own encoder, because the helper consumes the one it is given.
    auto encoder = device.create_command_encoder("readback");
    encoder.copy_texture_to_buffer({.texture = texture, .mip_level = level, .x = 0, .y = row0},
                                   {.buffer = *buffer,
                                    .offset = 0,
                                    .bytes_per_row = std::uint32_t(pitch),
                                    .rows_per_image = rows},
                                   width, rows);
    if (auto done = submit_and_map(device, std::move(encoder), *buffer,
                                   fmt::format("texture \"{}\"", texture.label()));
        !done) {
      return std::unexpected(done.error());
    }
    const std::span<const std::byte> source = buffer->mapped_range();
    for (std::uint32_t r = 0; r < rows; ++r) {
      // The destination advances by row_bytes over the whole level, the source by pitch within the
      // band. With 400 and 512 bytes, row 2 of the band starting at 1953 goes from byte 1024 to
      // byte 782000.
      std::memcpy(texels.data() + (std::uint64_t(row0) + r) * row_bytes,
                  source.data() + std::uint64_t(r) * pitch, std::size_t(row_bytes));
    }
    // The same buffer receives the next band, and a submission that uses a mapped buffer is
    // refused.
    buffer->unmap();
  }
  return texels;
}

std::expected<std::vector<std::uint8_t>, GpuError> read_buffer(GpuDevice& device,
                                                               const GpuBuffer& buffer) {
  const std::uint64_t size = (buffer.size() + 3) / 4 * 4;
  auto target = device.create_buffer(
      {.label = "readback", .size = size, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  if (!target) return std::unexpected(target.error());
  auto encoder = device.create_command_encoder("readback");
  encoder.copy_buffer_to_buffer(buffer, 0, *target, 0, buffer.size() / 4 * 4);
  if (auto done = submit_and_map(device, std::move(encoder), *target,
                                 fmt::format("buffer \"{}\"", buffer.label()));
      !done) {
    return std::unexpected(done.error());
  }
  // The span only views the mapping of a local buffer, so the bytes are copied into a vector that
  // can outlive it.
  const auto bytes = target->mapped_range().first(std::size_t(buffer.size() / 4 * 4));
  std::vector<std::uint8_t> result(bytes.size());
  std::memcpy(result.data(), bytes.data(), bytes.size());
  return result;
}

}  // namespace rk::platform
