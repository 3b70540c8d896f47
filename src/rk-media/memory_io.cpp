/*
 * Serves FFmpeg's read and seek requests from a byte vector through the cursor passed as opaque.
 * Both functions share its position, so a seek sets where the next read copies from, and a cursor
 * without bytes acts as an empty stream.
 */
#include "rk-media/memory_io.h"

#include <cstring>
#include <limits>

#include "rk-media/ffmpeg.h"
#include "rk-media/interrupt_state.h"

namespace rk::media {

int ff_read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto& cursor = *static_cast<AvioCursor*>(opaque);
  if (buffer == nullptr || size < 1) return AVERROR(EINVAL);
  if (cursor.interrupt && cursor.interrupt->should_interrupt()) return AVERROR_EXIT;
  const std::uint64_t length = cursor.bytes ? cursor.bytes->size() : 0;
  if (cursor.position >= length) return AVERROR_EOF;
  // Capped by what is left: at position 95 of 100, a request for 10 gives 5. It never exceeds
  // size, so it fits the int returned.
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), length - cursor.position);
  std::memcpy(buffer, cursor.bytes->data() + cursor.position, n);
  cursor.position += n;
  return static_cast<int>(n);
}

std::int64_t ff_seek(void* opaque, std::int64_t offset, int whence) {
  auto& cursor = *static_cast<AvioCursor*>(opaque);
  const auto length = static_cast<std::int64_t>(cursor.bytes ? cursor.bytes->size() : 0);
  // The flag can be combined with any whence; left in, it would make the comparisons below miss.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return length;
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<std::int64_t>(cursor.position);
      break;
    case SEEK_END:
      base = length;
      break;
    default:
      return AVERROR(EINVAL);
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target)) return AVERROR(EINVAL);
  if (target < 0 || target > length) return AVERROR(EINVAL);
  cursor.position = static_cast<std::uint64_t>(target);
  return target;
}

}  // namespace rk::media
