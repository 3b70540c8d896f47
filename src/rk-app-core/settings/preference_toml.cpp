#include "preference_toml.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "rk-platform/utf8_text.h"
#include "toml_writer.h"

namespace rk::app {

namespace {

// The length of the run of the quote character q that starts at i.
std::size_t quote_run(std::string_view text, std::size_t i, char q) {
  std::size_t n = 0;
  while (i + n < text.size() && text[i + n] == q) ++n;
  return n;
}

// Where a byte of a TOML text stands by TOML's quoting rules.
enum class TomlPlace { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral };

bool is_multi_line(TomlPlace place) {
  return place == TomlPlace::MultiBasic || place == TomlPlace::MultiLiteral;
}

// Calls visit(i, place) for every byte of text in order, until it answers false. A string's
// quotes belong to the string, a comment's '#' to the comment, and a line feed to the place that
// goes on after it. The text need not be valid TOML or UTF-8.
template <typename Visit>
void for_each_toml_byte(std::string_view text, Visit&& visit) {
  using enum TomlPlace;
  TomlPlace in = Code;
  // Visits the n bytes from i on in the current place; false once visit said stop.
  const auto run = [&](std::size_t i, std::size_t n) {
    for (std::size_t k = i; k < i + n; ++k) {
      if (!visit(k, in)) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      if (in == Comment || in == Basic || in == Literal) in = Code;
      if (!run(i, 1)) return;
      continue;
    }
    std::size_t n = 1;  // the bytes that belong to `in` from i on
    TomlPlace after = in;
    switch (in) {
      case Code:
        if (c == '#') {
          in = after = Comment;
        } else if (c == '"' || c == '\'') {
          const bool triple = quote_run(text, i, c) >= 3;
          in = after = c == '"' ? (triple ? MultiBasic : Basic) : (triple ? MultiLiteral : Literal);
          if (triple) n = 3;
        }
        break;
      case Comment:
        break;
      case Basic:
      case MultiBasic:
        if (c == '\\') {
          if (i + 1 < text.size() && text[i + 1] != '\n') n = 2;  // an escaped character
        } else if (c == '"') {
          if (in == Basic) {
            after = Code;
          } else if (const std::size_t quotes = quote_run(text, i, '"'); quotes >= 3) {
            // Up to two quotes before the closing three belong to the string.
            n = std::min<std::size_t>(quotes, 5);
            after = Code;
          }
        }
        break;
      case Literal:
        if (c == '\'') after = Code;
        break;
      case MultiLiteral:
        if (const std::size_t quotes = quote_run(text, i, '\''); quotes >= 3) {
          n = std::min<std::size_t>(quotes, 5);
          after = Code;
        }
        break;
    }
    if (!run(i, n)) return;
    in = after;
    i += n - 1;
  }
}

// The first line, counted from 1, with more than kMaxDotsOnALine dots outside strings and
// comments; 0 when there is none.
std::size_t line_with_too_many_dots(std::string_view text) {
  std::size_t line = 1, dots = 0, found = 0;
  for_each_toml_byte(text, [&](std::size_t i, TomlPlace place) {
    if (text[i] == '\n') {
      ++line;
      dots = 0;
    } else if (text[i] == '.' && place == TomlPlace::Code && ++dots > kMaxDotsOnALine) {
      found = line;
      return false;
    }
    return true;
  });
  return found;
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

std::optional<Utf8Salvage> salvage_utf8_text(std::string_view bytes) {
  if (bytes.size() > kMaxSalvagedBytes) return std::nullopt;
  struct Line {
    std::size_t begin = 0, end = 0;                // [begin, end) without its line feed
    std::size_t comment = std::string_view::npos;  // where a comment to cut off begins
    bool left_out = false;
  };
  std::vector<Line> lines;
  for (std::size_t begin = 0; begin <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', begin), bytes.size());
    lines.push_back({begin, end});
    begin = end + 1;
  }
  // The bytes that belong to no well-formed character.
  std::vector<bool> ill_formed(bytes.size());
  for (const Line& line : lines) {
    const std::string_view text = bytes.substr(line.begin, line.end - line.begin);
    if (rk::platform::is_valid_utf8(text)) continue;
    for (const auto& c : rk::platform::utf8_chars(text)) {
      if (c.code != U'\uFFFD' || c.bytes == "\uFFFD") continue;
      const auto at = static_cast<std::size_t>(c.bytes.data() - bytes.data());
      for (std::size_t k = 0; k < c.bytes.size(); ++k) ill_formed[at + k] = true;
    }
  }

  // The lines each multi-line string spans, and whether one of its bytes is ill-formed.
  struct Span {
    std::size_t first, last;
    bool ill_formed = false;
  };
  std::vector<Span> strings;
  std::size_t line = 0, comment_begin = 0;
  TomlPlace before = TomlPlace::Code;
  for_each_toml_byte(bytes, [&](std::size_t i, TomlPlace place) {
    if (is_multi_line(place) && !is_multi_line(before)) strings.push_back({line, line});
    if (is_multi_line(place)) strings.back().last = line;
    if (place == TomlPlace::Comment && before != TomlPlace::Comment) comment_begin = i;
    before = place;
    if (bytes[i] == '\n') {
      ++line;
    } else if (ill_formed[i]) {
      if (place == TomlPlace::Comment) {
        lines[line].comment = comment_begin;
      } else if (is_multi_line(place)) {
        strings.back().ill_formed = true;
      } else {
        lines[line].left_out = true;
      }
    }
    return true;
  });
  for (const Span& span : strings) {
    bool goes = span.ill_formed;
    for (std::size_t n = span.first; n <= span.last && !goes; ++n) goes = lines[n].left_out;
    if (!goes) continue;
    for (std::size_t n = span.first; n <= span.last; ++n) lines[n].left_out = true;
  }

  Utf8Salvage out;
  std::size_t reported = 0, unreported = 0;
  const auto report = [&](std::string text, std::size_t count) {
    if (reported < kMaxLinesLeftOut) {
      out.left_out.push_back(std::move(text));
      ++reported;
    } else {
      unreported += count;
    }
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Line& l = lines[n];
    if (n > 0) out.text += '\n';
    if (l.left_out) {
      std::size_t last = n;
      while (last + 1 < lines.size() && lines[last + 1].left_out) ++last;
      report(last == n ? fmt::format("line {} is not UTF-8 text and is left out", n + 1)
                       : fmt::format("lines {} to {} are not UTF-8 text and are left out", n + 1,
                                     last + 1),
             last - n + 1);
      for (; n < last; ++n) out.text += '\n';
      continue;
    }
    const std::size_t end = l.comment == std::string_view::npos ? l.end : l.comment;
    out.text.append(bytes.substr(l.begin, end - l.begin));
    if (l.comment != std::string_view::npos) {
      report(fmt::format("the comment on line {} is not UTF-8 text and is left out", n + 1), 1);
    }
  }
  if (unreported > 0) {
    out.left_out.push_back(
        fmt::format("{} more lines that are not UTF-8 text are left out", unreported));
  }
  if (!rk::platform::is_valid_utf8(out.text)) return std::nullopt;  // never: every such byte went
  return out;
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
