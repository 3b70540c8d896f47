#include "rk-app-core/subtitles/mojibake.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

// The characters of Windows-1252's bytes 0x80..0x9F; the five bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D map to the C1 control of their own value.
constexpr std::array<char32_t, 32> kHighRow = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::optional<unsigned char> cp1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kHighRow.size(); ++i) {
    if (kHighRow[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

// The code point of the well-formed UTF-8 sequence at text[i] and its length; a byte that
// starts no such sequence counts as one character without a Windows-1252 byte.
std::pair<char32_t, std::size_t> next_char(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > text.size() || !rk::platform::is_valid_utf8(text.substr(i, len))) {
    return {0xFFFFFFFF, 1};
  }
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {c, len};
}

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The Windows-1252 readings of the UTF-8 lead bytes C2, C3, E2, E3, EF and F0.
bool starts_candidate(char32_t c) {
  return c == 0xC2 || c == 0xC3 || c == 0xE2 || c == 0xE3 || c == 0xEF || c == 0xF0;
}

bool holds_control(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [c, len] = next_char(utf8, i);
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) return true;
    i += len;
  }
  return false;
}

// The repair of one run of non-ASCII characters, or none when it stays.
std::optional<std::string> repair_run(std::string_view run) {
  if (!starts_candidate(next_char(run, 0).first)) return std::nullopt;
  const auto bytes = cp1252_bytes(run);
  if (!bytes) return std::nullopt;
  std::string decoded(bytes->begin(), bytes->end());
  if (!rk::platform::is_valid_utf8(decoded) || holds_control(decoded) || decoded == run) {
    return std::nullopt;
  }
  return decoded;
}

// One pass over text; none when it changes nothing (then nothing was built).
std::optional<std::string> repair_pass(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // text before this offset is already in out (once out exists)
  for (std::size_t i = 0; i < text.size();) {
    if (is_ascii_byte(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_ascii_byte(text[end])) ++end;
    if (auto repaired = repair_run(text.substr(i, end - i))) {
      if (!out) out.emplace();
      out->append(text.substr(copied, i - copied));
      out->append(*repaired);
      copied = end;
    }
    i = end;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<std::vector<unsigned char>> cp1252_bytes(std::string_view text) {
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = next_char(text, i);
    const auto byte = cp1252_byte(c);
    if (!byte) return std::nullopt;
    bytes.push_back(*byte);
    i += len;
  }
  return bytes;
}

std::optional<std::string> repair_mojibake(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), is_ascii_byte)) return std::nullopt;
  std::optional<std::string> result;
  for (int pass = 0; pass < 3; ++pass) {
    auto next = repair_pass(result ? std::string_view(*result) : text);
    if (!next) break;
    result = std::move(next);
  }
  return result;
}

}  // namespace rk::app
