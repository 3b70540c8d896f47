#include "rk-decode/exr_header_check.h"

#include <array>
#include <cstring>

#include "rk-decode/byte_reader.h"

namespace rk::decode {
namespace {

// Version field flags.
constexpr std::uint32_t kLongNames = 0x400;
constexpr std::uint32_t kMultiPart = 0x1000;

// The attribute types OpenEXR reads by a size of their own, whatever the length says.
struct FixedType {
  std::string_view name;
  std::uint32_t size;
};
constexpr std::array<FixedType, 24> kFixedTypes = {{
    {"box2i", 16},   {"box2f", 16},          {"compression", 1}, {"lineOrder", 1},
    {"float", 4},    {"double", 8},          {"int", 4},         {"v2i", 8},
    {"v2f", 8},      {"v2d", 16},            {"v3i", 12},        {"v3f", 12},
    {"v3d", 24},     {"m33f", 36},           {"m33d", 72},       {"m44f", 64},
    {"m44d", 128},   {"chromaticities", 32}, {"envmap", 1},      {"keycode", 28},
    {"rational", 8}, {"tiledesc", 9},        {"timecode", 8},    {"deepImageState", 1},
}};

class HeaderWalk {
 public:
  HeaderWalk(std::span<const std::uint8_t> bytes, std::size_t max_name)
      : bytes_(bytes), max_name_(max_name) {}

  std::size_t at = 8;  // past the magic number and the version field

  std::size_t left() const { return bytes_.size() - at; }

  // A NUL-terminated name of at most the file's name length; none when it is longer (OpenEXR
  // would read past its end) or the file ends first.
  std::optional<std::string_view> name() {
    const std::size_t limit = std::min(left(), max_name_ + 1);
    const auto* begin = bytes_.data() + at;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, limit));
    if (!end) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(begin), std::size_t(end - begin));
    at += text.size() + 1;
    return text;
  }

  std::optional<std::uint32_t> u32() {
    if (left() < 4) return std::nullopt;
    const std::uint32_t value = read_le32(bytes_, at);
    at += 4;
    return value;
  }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t max_name_;
};

// The channel list: channels (a name, then the pixel type, the linear flag and three reserved
// bytes, and the two sampling rates) until an empty name. Its length must be what it holds.
std::optional<std::string_view> check_channels(HeaderWalk& walk, std::uint32_t size) {
  const std::size_t end = walk.at + size;
  while (true) {
    const auto channel = walk.name();
    if (!channel) return kUnexpectedEndOfExr;
    if (channel->empty()) break;
    if (walk.left() < 16) return kUnexpectedEndOfExr;
    walk.at += 16;
  }
  return walk.at == end ? std::nullopt : std::optional(kDamagedExrHeader);
}

// One attribute's value, read as OpenEXR reads its type.
std::optional<std::string_view> check_value(HeaderWalk& walk, std::string_view type,
                                            std::uint32_t size) {
  if (size > walk.left()) return kUnexpectedEndOfExr;
  for (const FixedType& fixed : kFixedTypes) {
    if (fixed.name != type) continue;
    if (size != fixed.size) return kDamagedExrHeader;
    walk.at += size;
    return std::nullopt;
  }
  if (type == "chlist") return check_channels(walk, size);
  if (type == "preview") {
    // Width and height, then their RGBA pixels.
    if (size < 8) return kDamagedExrHeader;
    const std::uint64_t pixels =
        std::uint64_t{read_le32(walk.bytes(), walk.at)} * read_le32(walk.bytes(), walk.at + 4);
    if (pixels > (size - 8) / 4 || 8 + pixels * 4 != size) return kDamagedExrHeader;
  } else if (type == "stringvector") {
    // Texts, each with its length before it, filling the value.
    for (std::size_t at = walk.at, end = walk.at + size; at < end;) {
      if (end - at < 4) return kDamagedExrHeader;
      const std::uint32_t length = read_le32(walk.bytes(), at);
      if (length > end - at - 4) return kDamagedExrHeader;
      at += 4 + length;
    }
  } else if (type == "floatvector" && size % 4 != 0) {
    return kDamagedExrHeader;
  }
  // Texts, float lists and types OpenEXR does not know take the length as it stands.
  walk.at += size;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> exr_header_fault(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return kUnexpectedEndOfExr;
  const std::uint32_t version = read_le32(bytes, 4);
  HeaderWalk walk(bytes, (version & kLongNames) ? 255 : 31);
  // Headers follow one another, each a list of attributes ended by an empty name; a multi-part
  // file's list of headers ends with an empty header.
  do {
    while (true) {
      const auto name = walk.name();
      if (!name) return kUnexpectedEndOfExr;
      if (name->empty()) break;
      const auto type = walk.name();
      const auto size = walk.u32();
      if (!type || !size) return kUnexpectedEndOfExr;
      if (auto fault = check_value(walk, *type, *size)) return fault;
    }
  } while ((version & kMultiPart) && walk.left() > 0 && bytes[walk.at] != 0);
  return std::nullopt;
}

}  // namespace rk::decode
