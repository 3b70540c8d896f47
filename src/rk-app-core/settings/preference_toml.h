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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk::app {

inline constexpr std::size_t kMaxDotsOnALine = 256;

// The document's root table, or the reader's description of why the text is not usable TOML.
std::expected<toml::table, std::string> parse_preference_toml(std::string_view text);

// A document read around its syntax errors: each line the reader stopped at is left out (made
// empty, so later line numbers stay those of the file) and the rest read again, until it reads
// or kMaxLinesLeftOut lines are gone. A file cut short loses only its last, unfinished lines; a
// garbled line in the middle only itself.
inline constexpr std::size_t kMaxLinesLeftOut = 16;
// Larger texts are no file of ours and are not read again line by line.
inline constexpr std::size_t kMaxSalvagedBytes = 1024 * 1024;

struct SalvagedToml {
  toml::table root;
  // One entry a line left out, "line {n} is not TOML ({why}) and is left out"; empty when the
  // text read as it stands.
  std::vector<std::string> lines_left_out;
};

// The document's root table, read around its syntax errors; fails with the first error (as
// parse_preference_toml gives it) when no part of the text reads.
std::expected<SalvagedToml, std::string> parse_preference_toml_salvaging(std::string_view text);

// A file's bytes read around what is not UTF-8 text in them, so that the rest can be read as
// usual: a comment holding such a byte is cut off, any other line holding one is left out (made
// empty, so later line numbers stay those of the file), and a multi-line string holding one, or
// standing on a line left out, goes with every line it spans. What stays is UTF-8.
struct Utf8Salvage {
  std::string text;
  // In line order: "the comment on line {n} is not UTF-8 text and is left out", "line {n} is
  // not UTF-8 text and is left out", "lines {a} to {b} are not UTF-8 text and are left out"; at
  // most kMaxLinesLeftOut of them, then "{k} more lines that are not UTF-8 text are left out".
  std::vector<std::string> left_out;
};
// None for a text larger than kMaxSalvagedBytes.
std::optional<Utf8Salvage> salvage_utf8_text(std::string_view bytes);

// A value in TOML's inline form, on one line: strings quoted and escaped, tables as
// "{ a = 1, b = 2 }", arrays as "[1, 2]". Reads back as an equal value.
std::string toml_inline_value(const toml::node& node);
// A key as TOML writes it: bare when it holds only A-Z, a-z, 0-9, '_' and '-', quoted otherwise.
std::string toml_key(std::string_view key);

}  // namespace rk::app
