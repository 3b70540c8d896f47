#pragma once
// Text helpers for operating-system strings (arguments, paths, file contents) that are handled as
// UTF-8 text: the validity test, the lossy conversion, UTF-16 decoding, Unicode white-space trimming and ASCII
// case folding.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rk::platform {

// True when bytes is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of the code point (at most U+10FFFF, not a surrogate) to out.
void append_utf8(char32_t code, std::string& out);

// UTF-16 units in the given byte order as UTF-8: surrogate pairs are joined, unpaired surrogates
// become U+FFFD, and a last odd byte is dropped.
std::string utf16_to_utf8(std::span<const std::uint8_t> units, std::endian order);

// bytes as UTF-8, with every maximal ill-formed subpart replaced by U+FFFD (as a desktop shows
// a file name that is not valid text).
std::string lossy_utf8(std::string_view bytes);

// A file name as it is shown: each byte that belongs to no well-formed character becomes U+FFFD,
// the rest stays as it is ("caf\xE9.png" shows as "caf\uFFFD.png").
std::string shown_name_text(std::string_view bytes);

// text without the leading and trailing characters of the Unicode White_Space property (the
// ASCII blanks and controls \t \n \v \f \r, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Bytes that are not well-formed UTF-8 count as non-space.
std::string_view trim_white_space(std::string_view text);

// The words of text: the runs between characters of the Unicode White_Space property (as above),
// empty runs left out.
std::vector<std::string_view> split_white_space(std::string_view text);

// One character of a UTF-8 text: its bytes and its code point.
struct Utf8Char {
  std::string_view bytes;
  char32_t code = 0;
};

// The longest head of text of at most max_bytes bytes that does not end inside a well-formed
// UTF-8 sequence (an ill-formed byte is a character of its own and may end it).
std::string_view utf8_head(std::string_view text, std::size_t max_bytes);

// The characters of text in order. A byte that starts no well-formed sequence is a character of
// its own, U+FFFD, so every byte of text belongs to exactly one character.
std::vector<Utf8Char> utf8_chars(std::string_view text);

// text with A-Z turned into a-z; every other byte, non-ASCII included, stays as it is.
std::string ascii_lower(std::string_view text);

// The path's text as UTF-8; none when the path's name is not valid text (Linux file names are
// bytes and need not be UTF-8).
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// The path named by UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace rk::platform
