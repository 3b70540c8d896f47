/*
 * Recognises the chunk by its keyword, steps over the fields its type puts before the text,
 * inflates the text if it is compressed, and reads the hexadecimal digits back into bytes. Each
 * stage answers none as soon as something does not fit, so a partly read profile does not get out.
 * The size limits are applied while inflating and while reading the length, before memory is taken
 * for what the file declares.
 */
#include "rk-decode/png_raw_profile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace rk::decode {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Two hexadecimal digits a byte, a line feed after every 72 digits, and the header's few lines.
constexpr std::size_t kMaxRawProfileText =
    2 * kMaxRawProfileBytes + 2 * kMaxRawProfileBytes / 72 + 256;

// The lead must match byte for byte; the kind after it is compared with ASCII capitals folded, so
// "APP1" and "app1" both pass.
bool is_exif_keyword(Bytes keyword) {
  constexpr std::string_view kLead = "Raw profile type ";
  if (keyword.size() < kLead.size() ||
      std::memcmp(keyword.data(), kLead.data(), kLead.size()) != 0) {
    return false;
  }
  std::string_view kind(reinterpret_cast<const char*>(keyword.data()) + kLead.size(),
                        keyword.size() - kLead.size());
  const auto same = [kind](std::string_view name) {
    return std::ranges::equal(
        kind, name, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
  };
  return same("exif") || same("app1");
}

// What follows the first zero; none when there is no zero.
std::optional<Bytes> after_zero(Bytes b) {
  // A zero in the last place gives an empty span, which is not the same as none.
  const auto zero = std::ranges::find(b, std::uint8_t{0});
  if (zero == b.end()) return std::nullopt;
  return b.subspan(static_cast<std::size_t>(zero - b.begin()) + 1);
}

// A zlib stream inflated whole, never past the text limit.
std::optional<std::vector<std::uint8_t>> inflate_text(Bytes stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[16384];
  z.next_in = const_cast<Bytef*>(stream.data());
  // zlib counts its input in an unsigned int, so the size is capped before the cast.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), UINT32_MAX));
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof buffer - z.avail_out;
    // Tested before the insert, so a small stream that inflates enormously stops at the limit. The
    // early return has to free zlib's state itself.
    if ((status != Z_OK && status != Z_STREAM_END) || out.size() + produced > kMaxRawProfileText) {
      inflateEnd(&z);
      return std::nullopt;
    }
    out.insert(out.end(), buffer, buffer + produced);
    if (status == Z_OK && produced == 0 && z.avail_in == 0) break;  // the stream ends early
  }
  inflateEnd(&z);
  // Z_STREAM_END also means that the checksum closing the stream matched.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Anything but a hexadecimal digit gives -1, which the parser takes as damaged text.
int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// "\n<name>\n<spaces><length>\n<hex digits over lines>": the bytes, all `length` of them.
std::optional<std::vector<std::uint8_t>> parse_profile_text(Bytes text) {
  // For example "\nexif\n 4\n45786966\n" skips the name, reads the length 4 and gives the bytes 45
  // 78 69 66.
  std::size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  while (pos < text.size() && text[pos] != '\n') ++pos;  // the profile's name
  while (pos < text.size() && is_space(text[pos])) ++pos;
  std::size_t length = 0;
  std::size_t digits = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
    length = length * 10 + (text[pos] - '0');
    // Tested after every digit, so a long run of digits is refused well before length could
    // overflow.
    if (length > kMaxRawProfileBytes) return std::nullopt;
  }
  if (digits == 0 || length == 0) return std::nullopt;
  // Refused before anything is allocated for it: more bytes than the digits left could give.
  if (length > (text.size() - pos) / 2) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length);
  // The first digit of a pair waits here, and -1 means none is waiting. White space leaves it
  // alone, so a line break may even split a pair.
  int high = -1;
  for (; pos < text.size() && bytes.size() < length; ++pos) {
    if (is_space(text[pos])) continue;
    const int value = hex_value(text[pos]);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      // The digits 4 and 5 become 4 << 4 | 5, which is 0x45.
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  // The earlier bound counted white space as if it were digits, so the text can still run out
  // here.
  if (bytes.size() < length) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> png_raw_exif_profile(std::string_view type, Bytes data) {
  const auto zero = std::ranges::find(data, std::uint8_t{0});
  if (zero == data.end() ||
      !is_exif_keyword(data.first(static_cast<std::size_t>(zero - data.begin())))) {
    return std::nullopt;
  }
  // In a tEXt chunk the text starts right after the keyword's zero; the other two types have more
  // fields to step over.
  Bytes rest = data.subspan(static_cast<std::size_t>(zero - data.begin()) + 1);
  if (type == "tEXt") {
    if (rest.size() > kMaxRawProfileText) return std::nullopt;
    return parse_profile_text(rest);
  }
  bool compressed = type == "zTXt";
  if (type == "iTXt") {
    // Compression flag, method, then the language tag and the translated keyword, each ended by a
    // zero.
    if (rest.size() < 2) return std::nullopt;
    // Any flag but 0 counts as compressed; the method byte after it is skipped without a look.
    compressed = rest[0] != 0;
    // With no language and no translated keyword two zeros stand in a row, and the two calls step
    // over one each.
    const auto after_language = after_zero(rest.subspan(2));
    if (!after_language) return std::nullopt;
    const auto text = after_zero(*after_language);
    if (!text) return std::nullopt;
    rest = *text;
  } else if (type == "zTXt") {
    if (rest.empty()) return std::nullopt;
    rest = rest.subspan(1);  // the compression method
  } else {
    return std::nullopt;
  }
  if (!compressed)
    return rest.size() > kMaxRawProfileText ? std::nullopt : parse_profile_text(rest);
  const auto text = inflate_text(rest);
  if (!text) return std::nullopt;
  return parse_profile_text(*text);
}

}  // namespace rk::decode
