#pragma once
// Writes the preference files' TOML in their exact layout: "key = value" lines, table headers
// after an empty line, and arrays of two or more elements one element a line. (The TOML reader
// is toml++; it has no say in how the files look.)

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace rk::app {

class TomlWriter {
 public:
  // "key = value" and a line feed; value is already in TOML form.
  void key_value(std::string_view key, std::string_view value);
  // An empty line, then "[name]" (for a nested table "parent.child").
  void table(std::string_view name);

  const std::string& text() const { return text_; }
  // The text so far; the writer starts again empty.
  std::string take() { return std::exchange(text_, {}); }

  // A basic string: quotes, backslashes and control characters escaped. text must be UTF-8.
  static std::string string_value(std::string_view text);
  // The shortest decimal that reads back as the same double, with ".0" after a whole number
  // (2.0, 0.03999999910593033, 1e+30, nan, -inf).
  static std::string float_value(double value);
  // The same for a 32-bit float, never widened: 0.04f is 0.04 and 7.8f is 7.8, which read back
  // as the same float (the nearest double, then the nearest float to that).
  static std::string float_value(float value);
  // "[]" or "[x]" on one line; from two elements on, "[", each element indented by four blanks
  // and followed by a comma on a line of its own, then "]".
  static std::string array_value(std::span<const std::string> elements);

 private:
  std::string text_;
};

}  // namespace rk::app
