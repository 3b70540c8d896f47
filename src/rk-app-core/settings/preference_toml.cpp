#include "preference_toml.h"

#include <fmt/format.h>

#include <algorithm>

namespace rk::app {

namespace {

// The length of the run of the quote character q that starts at i.
std::size_t quote_run(std::string_view text, std::size_t i, char q) {
  std::size_t n = 0;
  while (i + n < text.size() && text[i + n] == q) ++n;
  return n;
}

// The first line, counted from 1, with more than kMaxDotsOnALine dots outside strings and
// comments; 0 when there is none. Strings are skipped by their TOML quoting rules (basic and
// literal, single- and multi-line); the text need not be valid TOML.
std::size_t line_with_too_many_dots(std::string_view text) {
  enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral };
  In in = In::Code;
  std::size_t line = 1, dots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
      if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
      continue;
    }
    switch (in) {
      case In::Code:
        if (c == '.') {
          if (++dots > kMaxDotsOnALine) return line;
        } else if (c == '#') {
          in = In::Comment;
        } else if (c == '"' || c == '\'') {
          const bool triple = quote_run(text, i, c) >= 3;
          in = c == '"' ? (triple ? In::MultiBasic : In::Basic)
                        : (triple ? In::MultiLiteral : In::Literal);
          if (triple) i += 2;
        }
        break;
      case In::Comment:
        break;
      case In::Basic:
      case In::MultiBasic:
        if (c == '\\') {
          if (i + 1 < text.size() && text[i + 1] != '\n') ++i;  // an escaped character
        } else if (c == '"') {
          if (in == In::Basic) {
            in = In::Code;
          } else if (const std::size_t run = quote_run(text, i, '"'); run >= 3) {
            // Up to two quotes before the closing three belong to the string.
            in = In::Code;
            i += std::min<std::size_t>(run, 5) - 1;
          }
        }
        break;
      case In::Literal:
        if (c == '\'') in = In::Code;
        break;
      case In::MultiLiteral:
        if (const std::size_t run = quote_run(text, i, '\''); run >= 3) {
          in = In::Code;
          i += std::min<std::size_t>(run, 5) - 1;
        }
        break;
    }
  }
  return 0;
}

}  // namespace

std::expected<toml::table, std::string> parse_preference_toml(std::string_view text) {
  if (const std::size_t line = line_with_too_many_dots(text)) {
    return std::unexpected(fmt::format("keys nested too deeply at line {}", line));
  }
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return std::unexpected(
        fmt::format("{} at line {}, column {}", error.description(), where.line, where.column));
  } catch (const std::exception& error) {
    // A failed allocation inside the reader.
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace rk::app
