#include "preference_toml.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "toml_writer.h"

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

// Why a text is not TOML, and the line (from 1) the reader stopped at.
struct ParseFailure {
  std::string text;
  std::size_t line = 0;
};

std::expected<toml::table, ParseFailure> parse_at(std::string_view text) {
  if (const std::size_t line = line_with_too_many_dots(text)) {
    return std::unexpected(
        ParseFailure{fmt::format("keys nested too deeply at line {}", line), line});
  }
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return std::unexpected(ParseFailure{
        fmt::format("{} at line {}, column {}", error.description(), where.line, where.column),
        where.line});
  } catch (const std::exception& error) {
    // A failed allocation inside the reader.
    return std::unexpected(ParseFailure{std::string(error.what()), 0});
  }
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Empties line `line` (from 1) of text, or the nearest line before it that holds anything (an
// error at the end of the text is reported past its last line). False when there is none.
bool empty_line(std::string& text, std::size_t line, std::size_t& emptied) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // [begin, end) of each line
  for (std::size_t begin = 0; begin <= text.size();) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    lines.emplace_back(begin, end);
    begin = end + 1;
  }
  for (std::size_t n = std::min(line, lines.size()); n >= 1; --n) {
    const auto [begin, end] = lines[n - 1];
    if (is_blank(std::string_view(text).substr(begin, end - begin))) continue;
    text.erase(begin, end - begin);
    emptied = n;
    return true;
  }
  return false;
}

// The first line of a reader's description: its further lines explain, this one says what.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  return std::ranges::all_of(key, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

template <typename T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

std::expected<toml::table, std::string> parse_preference_toml(std::string_view text) {
  auto parsed = parse_at(text);
  if (!parsed) return std::unexpected(std::move(parsed.error().text));
  return std::move(*parsed);
}

std::expected<SalvagedToml, std::string> parse_preference_toml_salvaging(std::string_view text) {
  auto parsed = parse_at(text);
  if (parsed) return SalvagedToml{std::move(*parsed), {}};
  const std::string first_error = parsed.error().text;
  if (text.size() > kMaxSalvagedBytes) return std::unexpected(first_error);

  std::string rest(text);
  std::vector<std::string> left_out;
  while (!parsed && parsed.error().line != 0 && left_out.size() < kMaxLinesLeftOut) {
    std::size_t emptied = 0;
    if (!empty_line(rest, parsed.error().line, emptied)) break;
    left_out.push_back(fmt::format("line {} is not TOML ({}) and is left out", emptied,
                                   first_line(parsed.error().text)));
    parsed = parse_at(rest);
  }
  if (!parsed) return std::unexpected(first_error);
  return SalvagedToml{std::move(*parsed), std::move(left_out)};
}

std::string toml_key(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : TomlWriter::string_value(key);
}

std::string toml_inline_value(const toml::node& node) {
  if (const auto* s = node.as_string()) return TomlWriter::string_value(s->get());
  if (const auto* i = node.as_integer()) return fmt::format("{}", i->get());
  if (const auto* f = node.as_floating_point()) return TomlWriter::float_value(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  if (const auto* d = node.as_date()) return streamed(d->get());
  if (const auto* t = node.as_time()) return streamed(t->get());
  if (const auto* dt = node.as_date_time()) return streamed(dt->get());
  if (const auto* array = node.as_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i) out += ", ";
      out += toml_inline_value((*array)[i]);
    }
    return out + "]";
  }
  if (const auto* table = node.as_table()) {
    if (table->empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [key, value] : *table) {
      if (!first) out += ", ";
      first = false;
      out += toml_key(key.str()) + " = " + toml_inline_value(value);
    }
    return out + " }";
  }
  return "\"\"";  // no other kind of TOML value exists
}

}  // namespace rk::app
