/*
 * Changes the case of UTF-8 names one sequence at a time: sequence_length checks and measures it,
 * decode turns it into a code point, a binary search looks that up in a table, and
 * append_code_point writes the result. A character the table does not hold is copied as it stands,
 * and a byte that starts no well-formed sequence is passed through alone, so the mappings get
 * through ill-formed input as well. ASCII bytes are handled without the tables.
 */
#include "rk-source/unicode_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace rk::source {

namespace {

struct LowerPair {
  std::uint32_t from;
  std::uint32_t to;
};

// Has to be sorted by from, as the binary search relies on it; the same holds for kUpperTable.
constexpr LowerPair kLowerTable[] = {
#include "rk-source/unicode_lower_table.inc"
};

struct UpperMapping {
  std::uint32_t from;
  std::array<std::uint32_t, 3> to;  // 0 marks an unused place
};

constexpr UpperMapping kUpperTable[] = {
#include "rk-source/unicode_upper_table.inc"
};

// Length of the well-formed sequence starting at s[i], or 0 when it is ill-formed. On an
// ill-formed start, *bad_len receives the length of its maximal subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad_len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  *bad_len = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // Bounds for the second byte only. E0 and F0 raise the lower one to rule out overlong forms, and
  // F4 lowers the upper one to stop at U+10FFFF. Lead bytes C0 and C1 could only start overlong
  // forms and are refused outright.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    // The text ends inside the sequence: E5 86 at the end gives 0 with a bad length of 2.
    if (i + k >= s.size()) {
      *bad_len = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      *bad_len = k;
      return 0;
    }
  }
  return need;
}

std::uint32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]));
  };
  // Relies on sequence_length having accepted these len bytes, as nothing is checked here. C3 A9
  // gives (3 << 6) | 0x29, which is U+00E9.
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Picks the shortest form for the code point: U+0307 is below 0x800 and becomes CC 87.
void append_code_point(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower_ascii_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

char upper_ascii_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string lossy_path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

void append_unicode_lower(std::string_view utf8, std::string& out) {
  if (is_ascii(utf8)) {
    // Only the part added here is lowered; what out held before stays untouched.
    const std::size_t start = out.size();
    out.append(utf8);
    for (std::size_t i = start; i < out.size(); ++i) out[i] = lower_ascii_char(out[i]);
    return;
  }
  std::size_t bad;
  // utf8 must not view out's own storage, because appending may move it while the loop still
  // reads.
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = sequence_length(utf8, i, &bad);
    if (len == 0) {  // not expected for lossy text; keep the byte as it is
      out.push_back(utf8[i]);
      ++i;
      continue;
    }
    if (len == 1) {
      out.push_back(lower_ascii_char(utf8[i]));
      ++i;
      continue;
    }
    const std::uint32_t cp = decode(utf8, i, len);
    // Handled apart because a LowerPair has room for one target only.
    if (cp == 0x130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE: "i" + COMBINING DOT ABOVE
      out.push_back('i');
      append_code_point(0x307, out);
    } else {
      const auto* it =
          std::lower_bound(std::begin(kLowerTable), std::end(kLowerTable), cp,
                           [](const LowerPair& p, std::uint32_t v) { return p.from < v; });
      if (it != std::end(kLowerTable) && it->from == cp) {
        append_code_point(it->to, out);
      } else {
        out.append(utf8.substr(i, len));
      }
    }
    i += len;
  }
}

std::string unicode_lower(std::string_view utf8) {
  std::string out;
  // A first guess, not a limit: U+0130 takes two bytes and its lower-case form three.
  out.reserve(utf8.size());
  append_unicode_lower(utf8, out);
  return out;
}

std::string unicode_upper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t bad;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = sequence_length(utf8, i, &bad);
    if (len <= 1) {  // ASCII, or a byte that starts no well-formed sequence
      out.push_back(len == 1 ? upper_ascii_char(utf8[i]) : utf8[i]);
      ++i;
      continue;
    }
    const std::uint32_t cp = decode(utf8, i, len);
    const auto* it =
        std::lower_bound(std::begin(kUpperTable), std::end(kUpperTable), cp,
                         [](const UpperMapping& m, std::uint32_t v) { return m.from < v; });
    if (it != std::end(kUpperTable) && it->from == cp) {
      for (const std::uint32_t to : it->to) {
        // Unused places are skipped, since appending them would put NUL bytes into the name.
        if (to != 0) append_code_point(to, out);
      }
    } else {
      out.append(utf8.substr(i, len));
    }
    i += len;
  }
  return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  // Equal sizes keep b[i] in range below. Bytes outside A-Z and a-z have to match exactly, so an
  // accented letter differs from its other case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
  }
  return true;
}

}  // namespace rk::source
