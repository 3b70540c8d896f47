/*
 * Collects text as a list of styled pieces and joins them with or without ANSI escapes. Both add
 * overloads end in the same merging step, so the list holds no empty piece and no two neighbours
 * of the same style; empty() and the escapes written by ansi() rely on that.
 */
#include "styled_text.h"

namespace rk::cli {

namespace {

// The escape that starts a style; empty for the styles drawn in the default colour.
std::string_view start_escape(TextStyle style) {
  // Has no default case, so a new style needs its own entry here or it falls through to the empty
  // escape.
  switch (style) {
    case TextStyle::Header:
    case TextStyle::Usage:
      return "\x1b[1m\x1b[93m";
    case TextStyle::Literal:
      return "\x1b[96m";
    case TextStyle::Placeholder:
      return "\x1b[92m";
    case TextStyle::Error:
      return "\x1b[1m\x1b[31m";
    case TextStyle::Valid:
      return "\x1b[32m";
    case TextStyle::Invalid:
      return "\x1b[33m";
    case TextStyle::Plain:
    case TextStyle::Context:
      break;
  }
  return {};
}

}  // namespace

StyledText& StyledText::add(std::string_view text, TextStyle style) {
  if (text.empty()) return *this;
  // Extending the last piece means one pair of escapes surrounds the whole run: "[", "PATH" and
  // "]..." added as placeholders become one piece.
  if (!pieces_.empty() && pieces_.back().style == style) {
    pieces_.back().text += text;
  } else {
    pieces_.push_back({style, std::string(text)});
  }
  return *this;
}

StyledText& StyledText::add(const StyledText& other) {
  for (const auto& piece : other.pieces_) add(piece.text, piece.style);
  return *this;
}

std::string StyledText::plain() const {
  std::string out;
  for (const auto& piece : pieces_) out += piece.text;
  return out;
}

std::string StyledText::ansi() const {
  std::string out;
  for (const auto& piece : pieces_) {
    const auto escape = start_escape(piece.style);
    out += escape;
    out += piece.text;
    // The reset ends bold as well as colour and keeps the style from running into the next piece.
    // Pieces without an escape get no reset either.
    if (!escape.empty()) out += "\x1b[0m";
  }
  return out;
}

}  // namespace rk::cli
