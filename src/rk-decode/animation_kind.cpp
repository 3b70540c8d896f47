// Which files play as animations: a cheap look at the structure of each animated format.

#include <cstring>

#include "rk-decode/animation.h"
#include "rk-decode/avis_track.h"
#include "rk-decode/byte_reader.h"

namespace rk::decode {
namespace {

constexpr std::uint32_t kMaxWalkSteps = 1'000'000;

// The size of a colour table whose flags byte is `packed`, zero when it has none.
std::size_t colour_table_bytes(std::uint8_t packed) {
  return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0;
}

// A GIF with a second image descriptor, found by walking its blocks.
bool is_animated_gif(std::span<const std::uint8_t> b) {
  if (b.size() <= 12) return false;
  if (std::memcmp(b.data(), "GIF89a", 6) != 0 && std::memcmp(b.data(), "GIF87a", 6) != 0) {
    return false;
  }
  std::size_t pos = 13 + colour_table_bytes(b[10]);
  if (pos >= b.size()) return false;
  // Skips data sub-blocks up to and past their zero-length terminator; false when the data
  // ends first.
  const auto skip_sub_blocks = [&b](std::size_t& at) {
    while (at < b.size()) {
      const std::size_t length = b[at];
      at += 1 + length;
      if (length == 0) return true;
    }
    return false;
  };
  bool image_seen = false;
  for (std::uint32_t step = 0; step < kMaxWalkSteps && pos < b.size(); ++step) {
    if (b[pos] == 0x21) {
      pos += 2;
      if (!skip_sub_blocks(pos)) return false;
    } else if (b[pos] == 0x2C) {
      if (image_seen) return true;
      image_seen = true;
      if (b.size() - pos < 10) return false;
      pos += 10 + colour_table_bytes(b[pos + 9]) + 1;  // descriptor, local table, LZW size
      if (!skip_sub_blocks(pos)) return false;
    } else {
      return false;  // the trailer, or something that is not a block
    }
  }
  return false;
}

// A PNG whose acTL chunk comes before its first IDAT.
bool is_apng(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 16 || std::memcmp(b.data(), kSignature, 8) != 0) return false;
  std::uint64_t pos = 8;
  for (std::uint32_t step = 0; step < kMaxWalkSteps && b.size() - pos >= 8; ++step) {
    const std::uint8_t* type = &b[pos + 4];
    if (std::memcmp(type, "acTL", 4) == 0) return true;
    if (std::memcmp(type, "IDAT", 4) == 0) return false;
    pos += 12 + std::uint64_t{read_be32(b, pos)};
    if (pos > b.size()) return false;
  }
  return false;
}

// A WebP whose extended header has the animation flag.
bool is_animated_webp(std::span<const std::uint8_t> b) {
  return b.size() > 20 && std::memcmp(&b[0], "RIFF", 4) == 0 &&
         std::memcmp(&b[8], "WEBP", 4) == 0 && std::memcmp(&b[12], "VP8X", 4) == 0 &&
         (b[20] & 2) != 0;
}

}  // namespace

std::optional<AnimationKind> animation_kind(std::span<const std::uint8_t> bytes) {
  if (is_animated_gif(bytes)) return AnimationKind::Gif;
  if (is_apng(bytes)) return AnimationKind::Apng;
  if (is_animated_webp(bytes)) return AnimationKind::WebP;
  if (parse_avis_track(bytes)) return AnimationKind::Avis;
  return std::nullopt;
}

}  // namespace rk::decode
