/*
 * Checks, decodes, converts and cuts UTF-8 text. sequence_length judges the bytes at one position,
 * and the scanning functions advance by its answer; decode turns a sequence it accepted into a
 * code point. They differ on ill-formed input: utf8_chars gives up one byte at a time, lossy_utf8
 * a whole broken-off prefix. The string_view results point into the caller's text, which must
 * outlive them.
 */
#include "utf8_text.h"

#include <cstdint>

namespace rk::platform {

namespace {

// Length of the well-formed sequence starting at text[i], or 0 when it is ill-formed. On an
// ill-formed start, *ill_formed (when given) receives the length of its maximal subpart: the
// bytes that began a valid sequence before it broke off (at least 1), which one U+FFFD replaces.
std::size_t sequence_length(std::string_view text, std::size_t i,
                            std::size_t* ill_formed = nullptr) {
  // char may be signed, so bytes from 0x80 up need the cast before the range comparisons.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const auto fail = [&](std::size_t prefix) {
    if (ill_formed) *ill_formed = prefix;
    return std::size_t{0};
  };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // overlong
    if (b0 == 0xED) high = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // overlong
    if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return fail(1);
  }
  // k is the number of bytes accepted so far, hence the prefix to report. "\xE2\x82" at the end of
  // the text fails with 2, while "\xED\xA0\x80" fails with 1 because 0xA0 is above the 0x9F limit.
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return fail(k);
    const std::uint8_t b = byte(i + k);
    if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return fail(k);
  }
  return length;
}

// length must be the non-zero answer of sequence_length for the same position, as no bounds are
// checked here. E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t decode(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<std::uint8_t>(text[k]));
  };
  switch (length) {
    case 1:
      return byte(i);
    case 2:
      return ((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    case 3:
      return ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    default:
      return ((byte(i) & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
             (byte(i + 3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view utf8_head(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // A sequence that crosses the bound starts at most three bytes before it.
  for (std::size_t back = 1; back <= 3 && back <= max_bytes; ++back) {
    // With "a", C3 A9, F0 9F 93 B7 and a bound of 5, the first step meets the continuation byte
    // 9F; the second finds F0, whose 4 bytes exceed the 2 available, so 3 bytes are kept.
    const std::size_t start = max_bytes - back;
    if (sequence_length(text, start) > back) return text.substr(0, start);
    // A byte that is not a continuation starts anew, so nothing before it can reach across the
    // bound.
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
  }
  return text.substr(0, max_bytes);
}

std::vector<Utf8Char> utf8_chars(std::string_view text) {
  std::vector<Utf8Char> chars;
  // There is at most one character per byte, so the vector never reallocates while it is filled.
  chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequence_length(text, i);
    if (length == 0) {
      chars.push_back({text.substr(i, 1), U'\uFFFD'});
      ++i;
    } else {
      chars.push_back({text.substr(i, length), decode(text, i, length)});
      i += length;
    }
  }
  return chars;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word = 0, i = 0;
  while (i < text.size()) {
    const std::size_t length = sequence_length(text, i);
    if (length != 0 && is_white_space(decode(text, i, length))) {
      // The test drops the empty runs that leading or neighbouring white space would give.
      if (i > word) words.push_back(text.substr(word, i - word));
      i += length;
      word = i;
    } else {
      i += length == 0 ? 1 : length;
    }
  }
  // The last word has no white space after it to close it in the loop.
  if (text.size() > word) words.push_back(text.substr(word));
  return words;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string shown_name_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (const Utf8Char& c : utf8_chars(bytes)) {
    // The size tells a stray byte from a U+FFFD that the text itself contains, which takes three
    // bytes.
    const bool stray = c.code == 0xFFFD && c.bytes.size() == 1;
    out += stray ? std::string_view("\uFFFD") : c.bytes;
  }
  return out;
}

// The lead byte carries the top bits and each following byte six more: U+00E9 becomes 0xC0 | 3 and
// 0x80 | 0x29, that is C3 A9.
void append_utf8(char32_t code, std::string& out) {
  const auto byte = [&](char32_t b) { out += static_cast<char>(b); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

std::string utf16_to_utf8(std::span<const std::uint8_t> units, std::endian order) {
  const bool little = order == std::endian::little;
  const auto unit = [&](std::size_t i) -> char32_t {
    return little ? units[i] | (units[i + 1] << 8) : (units[i] << 8) | units[i + 1];
  };
  std::string out;
  out.reserve(units.size() / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    const char32_t u = unit(i);
    // The size test makes sure that the second unit is there in full before it is read.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < units.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DCF7 gives 0x10000 + (0x3D << 10) + 0xF7 = U+1F4F7.
        append_utf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        // Skips the low surrogate; the loop's own step then passes the high one.
        i += 2;
        continue;
      }
    }
    append_utf8(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u, out);
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    // sequence_length overwrites this on failure, so the index moves forward by at least one byte.
    std::size_t ill_formed = 1;
    const std::size_t length = sequence_length(bytes, i, &ill_formed);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      i += ill_formed;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: walk forward over white-space characters.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = sequence_length(text, begin);
    if (length == 0 || !is_white_space(decode(text, begin, length))) break;
    begin += length;
  }
  // Trailing: find the start of each character from the end (continuation bytes are 10xxxxxx).
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = sequence_length(text, start);
    // The lengths differ when stray bytes follow the character: in "x \x80" the space is 1 byte
    // long but the span is 2, so trimming stops and the stray byte stays. An ill-formed start has
    // length 0 and never reaches decode.
    if (length != end - start || !is_white_space(decode(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // A plain range test does not depend on the locale, and it leaves the bytes of multi-byte
    // characters alone.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
  // On Linux the native form is the bytes of the name.
  const std::string& bytes = path.native();
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

}  // namespace rk::platform
