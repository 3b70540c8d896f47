#pragma once
// The in-memory stream: FFmpeg reads an archive member held in memory through an AVIOContext
// whose callbacks work on the source's shared bytes (never copied). One cursor per opened input;
// FFmpeg calls the callbacks on the thread that owns the input.

#include <cstdint>
#include <memory>
#include <vector>

namespace rk::media {

class InterruptState;

struct AvioCursor {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // one more owner of the bytes
  std::uint64_t position = 0;
  // FFmpeg asks its interrupt callback only around its own protocols: reads through these
  // callbacks answer the input's cancel flags and watchdog themselves.
  const InterruptState* interrupt = nullptr;
};

// The AVIO buffer FFmpeg reads through.
inline constexpr int kAvioBufferBytes = 32'768;

// Read callback: -22 (AVERROR(EINVAL)) for a null buffer or a size below 1, AVERROR_EXIT when the
// input is cancelled or past its deadline, AVERROR_EOF at or past the end, otherwise the count
// copied from the position (which advances by it).
int ff_read_packet(void* opaque, std::uint8_t* buffer, int size);

// Seek callback: AVSEEK_SIZE (with or without AVSEEK_FORCE) gives the length and leaves the
// position; SEEK_SET / SEEK_CUR / SEEK_END move it within 0 ..= length; anything else, an
// overflow or a target outside that range gives -22 and leaves the position.
std::int64_t ff_seek(void* opaque, std::int64_t offset, int whence);

}  // namespace rk::media
