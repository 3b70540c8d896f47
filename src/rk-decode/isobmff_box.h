#pragma once
// Internal to rk-decode: the ISO-BMFF box walk of the AVIF sequence reader, and its bounded
// reads of big-endian fields and tables. Positions are byte offsets into the whole file; every
// read is checked against the file's end. Pure; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rk::decode {

// Box headers one parse may read, at every level together.
inline constexpr std::uint32_t kMaxBoxHeaders = 4096;

// Counts the box headers of one parse.
class BoxCounter {
 public:
  // False once more than kMaxBoxHeaders have been counted.
  bool count() { return ++headers_ <= kMaxBoxHeaders; }

 private:
  std::uint32_t headers_ = 0;
};

// Four characters as a box type (big-endian); a shorter text is padded with zero bytes.
constexpr std::uint32_t four_cc(std::string_view text) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v = (v << 8) | (i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0u);
  }
  return v;
}

struct Box {
  std::uint32_t type = 0;  // the four characters, big-endian
  std::uint64_t payload = 0;
  std::uint64_t end = 0;

  bool is(std::string_view four_cc) const;
  std::uint64_t payload_size() const { return end - payload; }
};

// The box at pos inside a container ending at container_end (which lies within the file);
// none at the container's end. Errors: "box walk limit exceeded", "truncated box header",
// "truncated largesize header", "largesize too small", "box size overflow",
// "box size too small", "box overruns container".
std::expected<std::optional<Box>, std::string> next_box(BoxCounter& counter,
                                                        std::span<const std::uint8_t> bytes,
                                                        std::uint64_t pos,
                                                        std::uint64_t container_end);

// The first box of the type among the boxes from start to end; none when there is none.
std::expected<std::optional<Box>, std::string> find_box(BoxCounter& counter,
                                                        std::span<const std::uint8_t> bytes,
                                                        std::uint64_t start, std::uint64_t end,
                                                        std::string_view type);

// Fields at a position of the file: "truncated u16" or "truncated u32" when the file ends
// first.
std::expected<std::uint16_t, std::string> read_u16_at(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t pos);
std::expected<std::uint32_t, std::string> read_u32_at(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t pos);

// A table of big-endian values, checked to lie within the file before anything reads it.
class BeArray {
 public:
  BeArray(std::span<const std::uint8_t> values, std::uint32_t width)
      : values_(values), width_(width) {}
  std::uint64_t size() const { return values_.size() / width_; }
  std::uint64_t operator[](std::uint64_t i) const;

 private:
  std::span<const std::uint8_t> values_;
  std::uint32_t width_;  // 4 or 8 bytes a value
};

// The count values that follow the 32-bit count field at count_pos; "truncated u32" or
// "truncated u64" when the file ends before the last of them. Nothing is copied.
std::expected<BeArray, std::string> read_be_u32_array(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t count_pos, std::uint64_t count);
std::expected<BeArray, std::string> read_be_u64_array(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t count_pos, std::uint64_t count);

}  // namespace rk::decode
