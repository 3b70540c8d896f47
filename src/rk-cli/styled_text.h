#pragma once
// Text with style marks, as the command line's help and error texts are built: each piece carries
// the role it plays (heading, option name, value name, ...), and the text is rendered either
// plain or with the ANSI colours of those roles.

#include <string>
#include <string_view>
#include <vector>

namespace rk::cli {

enum class TextStyle : unsigned char {
  Plain,
  Header,       // section headings: bright yellow, bold
  Usage,        // the "Usage:" heading: bright yellow, bold
  Literal,      // option names and the command name: bright cyan
  Placeholder,  // value names: bright green
  Error,        // the "error:" prefix: red, bold
  Valid,        // suggested valid values: green
  Invalid,      // the rejected value: yellow
  Context,      // lists of possible values: the default colour
};

class StyledText {
 public:
  StyledText() = default;
  explicit StyledText(std::string_view plain) { add(plain); }

  StyledText& add(std::string_view text, TextStyle style = TextStyle::Plain);
  StyledText& add(const StyledText& other);

  // The text without any style.
  std::string plain() const;
  // The text with ANSI escapes around every styled piece.
  std::string ansi() const;
  std::string render(bool colour) const { return colour ? ansi() : plain(); }

  bool empty() const { return pieces_.empty(); }

 private:
  struct Piece {
    TextStyle style;
    std::string text;
  };
  std::vector<Piece> pieces_;
};

}  // namespace rk::cli
