#pragma once
// Text helpers for names that come from the file system or from archives.
//
// Linux file names are bytes. Wherever a name is shown or compared as text, it is first turned
// into UTF-8 lossily: every ill-formed sequence becomes U+FFFD, as a desktop would display it.

#include <filesystem>
#include <string>
#include <string_view>

#include "rk-platform/utf8_text.h"

namespace rk::source {

// Well-formedness, the lossy conversion (every maximal ill-formed subpart becomes U+FFFD) and
// ASCII lower-casing come from the platform layer's text helpers.
using rk::platform::ascii_lower;
using rk::platform::is_valid_utf8;
using rk::platform::lossy_utf8;

// The whole path as lossy text.
std::string lossy_path_text(const std::filesystem::path& path);

// The Unicode full lower-case mapping of each character of a well-formed UTF-8 text (U+0130
// becomes "i" + U+0307; every other character maps to at most one). ASCII-only text takes a
// fast path.
std::string unicode_lower(std::string_view utf8);

// Appends the lower-case form of utf8 to out (the allocation-free form of unicode_lower).
void append_unicode_lower(std::string_view utf8, std::string& out);

// The Unicode full upper-case mapping of each character of a UTF-8 text (U+00DF becomes "SS");
// bytes that are not well-formed UTF-8 stay as they are.
std::string unicode_upper(std::string_view utf8);

// Equal when A-Z are taken as a-z.
bool equals_ascii_ci(std::string_view a, std::string_view b);

}  // namespace rk::source
