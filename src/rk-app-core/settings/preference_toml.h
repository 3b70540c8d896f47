#pragma once
// The TOML reader of the preference files (settings.toml, keymap.toml). Internal to rk-app-core:
// it hands out toml++ values.
//
// toml++ makes one nested table for every part of a dotted key or table header and recurses over
// that nesting, so a line such as "a.a.a. ... .a = 1" with tens of thousands of parts overflows
// the stack. Its own limit covers only arrays and inline tables. Documents with more than
// kMaxDotsOnALine dots on one line (outside strings and comments) are therefore refused before
// toml++ sees them; the files we write have at most one a line.

#include <toml++/toml.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace rk::app {

inline constexpr std::size_t kMaxDotsOnALine = 256;

// The document's root table, or the reader's description of why the text is not usable TOML.
std::expected<toml::table, std::string> parse_preference_toml(std::string_view text);

}  // namespace rk::app
