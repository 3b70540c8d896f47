/*
 * Walks runs of size-prefixed boxes and gives out bounds-checked views of big-endian tables.
 * next_box turns one header into a payload range, and find_box repeats it from each box's end to
 * the next. One BoxCounter must be passed through all calls of a parse, since it carries the
 * running total. Errors come back as text, distinct from the empty optional that means no box.
 */
#include "rk-decode/isobmff_box.h"

#include "rk-decode/byte_reader.h"

namespace rk::decode {
namespace {

// Makes no bounds check itself; callers first make sure that 8 bytes are there.
std::uint64_t read_be64(std::span<const std::uint8_t> b, std::uint64_t at) {
  return (std::uint64_t{read_be32(b, at)} << 32) | read_be32(b, at + 4);
}

// Testing pos first keeps the subtraction from wrapping, and no sum is formed that could overflow.
bool fits(std::span<const std::uint8_t> bytes, std::uint64_t pos, std::uint64_t length) {
  return pos <= bytes.size() && bytes.size() - pos >= length;
}

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

std::expected<BeArray, std::string> read_array(std::span<const std::uint8_t> bytes,
                                               std::uint64_t count_pos, std::uint64_t count,
                                               std::uint32_t width, const char* truncated) {
  const std::uint64_t start = count_pos + 4;
  // The division comes first because count * width could wrap: a count of 2^61 at width 8 would
  // give 0 and pass. A count of 0 yields an empty array.
  if (count > bytes.size() / width || !fits(bytes, start, count * width)) return fail(truncated);
  return BeArray(bytes.subspan(start, count * width), width);
}

}  // namespace

bool Box::is(std::string_view four_cc_text) const { return type == four_cc(four_cc_text); }

std::expected<std::optional<Box>, std::string> next_box(BoxCounter& counter,
                                                        std::span<const std::uint8_t> bytes,
                                                        std::uint64_t pos,
                                                        std::uint64_t container_end) {
  // Tested before counting, so reaching the end uses up none of the header limit.
  if (pos >= container_end) return std::nullopt;
  if (!counter.count()) return fail("box walk limit exceeded");
  const std::uint64_t left = container_end - pos;
  if (left < 8) return fail("truncated box header");
  Box box;
  box.type = read_be32(bytes, pos + 4);
  const std::uint32_t size = read_be32(bytes, pos);
  // Size 0 means the box runs to the end of its container.
  if (size == 0) {
    box.payload = pos + 8;
    box.end = container_end;
    return box;
  }
  std::uint64_t full_size = size;
  box.payload = pos + 8;
  // Size 1 means a 64-bit size follows the type, making the header 16 bytes: at pos 100 with a
  // full size of 24, the payload is 116 to 124.
  if (size == 1) {
    if (left < 16) return fail("truncated largesize header");
    full_size = read_be64(bytes, pos + 8);
    if (full_size < 16) return fail("largesize too small");
    // Without this, pos + full_size could wrap to a small end that passes the container check.
    if (full_size > UINT64_MAX - pos) return fail("box size overflow");
    box.payload = pos + 16;
  } else if (size < 8) {
    return fail("box size too small");
  }
  box.end = pos + full_size;
  if (box.end > container_end) return fail("box overruns container");
  return box;
}

std::expected<std::optional<Box>, std::string> find_box(BoxCounter& counter,
                                                        std::span<const std::uint8_t> bytes,
                                                        std::uint64_t start, std::uint64_t end,
                                                        std::string_view type) {
  const std::uint32_t wanted = four_cc(type);
  for (std::uint64_t pos = start;;) {
    auto box = next_box(counter, bytes, pos, end);
    // An error, the end of the range and a match all leave here unchanged.
    if (!box || !*box || (*box)->type == wanted) return box;
    // The end lies at least 8 bytes past pos or at the container's end, so the loop always
    // advances.
    pos = (*box)->end;
  }
}

std::expected<std::uint16_t, std::string> read_u16_at(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t pos) {
  if (!fits(bytes, pos, 2)) return fail("truncated u16");
  return read_be16(bytes, pos);
}

std::expected<std::uint32_t, std::string> read_u32_at(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t pos) {
  if (!fits(bytes, pos, 4)) return fail("truncated u32");
  return read_be32(bytes, pos);
}

// The index is not checked here: i must be below size().
std::uint64_t BeArray::operator[](std::uint64_t i) const {
  return width_ == 8 ? read_be64(values_, i * 8) : read_be32(values_, i * 4);
}

std::expected<BeArray, std::string> read_be_u32_array(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t count_pos,
                                                      std::uint64_t count) {
  return read_array(bytes, count_pos, count, 4, "truncated u32");
}

std::expected<BeArray, std::string> read_be_u64_array(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t count_pos,
                                                      std::uint64_t count) {
  return read_array(bytes, count_pos, count, 8, "truncated u64");
}

}  // namespace rk::decode
