/*
 * Splits a comment value into its eight-byte character set code and its text, then decodes the
 * text by that code. Only the UTF-16 path uses the block's byte order; the others read bytes up to
 * the first NUL.
 */
#include "rk-decode/exif_comment.h"

#include <algorithm>
#include <string_view>

#include "rk-platform/legacy_charset.h"
#include "rk-platform/utf8_text.h"

namespace rk::decode {
namespace {

enum class Charset { Ascii, Unicode, Jis, Undefined };

std::optional<Charset> declared_charset(std::span<const std::uint8_t> code) {
  std::string name(code.begin(), code.end());
  // Makes space padding equal to NUL padding: "ASCII" with three spaces matches the first code,
  // and eight spaces count as undefined.
  std::replace(name.begin(), name.end(), ' ', '\0');
  using namespace std::string_view_literals;
  if (name == "ASCII\0\0\0"sv) return Charset::Ascii;
  if (name == "UNICODE\0"sv) return Charset::Unicode;
  if (name == "JIS\0\0\0\0\0"sv) return Charset::Jis;
  if (name == "\0\0\0\0\0\0\0\0"sv) return Charset::Undefined;
  return std::nullopt;
}

std::string_view up_to_nul(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Without a NUL, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

std::string unicode_text(std::span<const std::uint8_t> units, std::endian order) {
  if (units.size() >= 2 && units[0] == 0xFF && units[1] == 0xFE) {
    order = std::endian::little;
    units = units.subspan(2);
  } else if (units.size() >= 2 && units[0] == 0xFE && units[1] == 0xFF) {
    order = std::endian::big;
    units = units.subspan(2);
  }
  // Walks in whole units, so the zero byte in 41 00 does not end the text; an odd last byte is
  // dropped.
  std::size_t end = 0;
  while (end + 1 < units.size() && (units[end] | units[end + 1]) != 0) end += 2;
  return rk::platform::utf16_to_utf8(units.first(end), order);
}

}  // namespace

std::optional<std::string> exif_comment_text(std::span<const std::uint8_t> value,
                                             std::endian block_order) {
  // Exactly eight bytes pass and give an empty text, not none.
  if (value.size() < 8) return std::nullopt;
  const auto charset = declared_charset(value.first(8));
  if (!charset) return std::nullopt;
  const auto text = value.subspan(8);
  std::string decoded;
  switch (*charset) {
    case Charset::Unicode:
      decoded = unicode_text(text, block_order);
      break;
    case Charset::Jis:
      if (auto jis = rk::platform::jis_x0208_to_utf8(up_to_nul(text))) {
        decoded = std::move(*jis);
        break;
      }
      // Text that is not valid JIS is read as UTF-8 instead.
      [[fallthrough]];
    case Charset::Ascii:
    case Charset::Undefined:
      decoded = rk::platform::lossy_utf8(up_to_nul(text));
      break;
  }
  return std::string(rk::platform::trim_white_space(decoded));
}

}  // namespace rk::decode
