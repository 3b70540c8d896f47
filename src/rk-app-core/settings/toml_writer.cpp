#include "toml_writer.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace rk::app {

void TomlWriter::key_value(std::string_view key, std::string_view value) {
  text_.append(key).append(" = ").append(value).append("\n");
}

void TomlWriter::table(std::string_view name) { text_.append("\n[").append(name).append("]\n"); }

std::string TomlWriter::string_value(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{:04X}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// A whole number needs its fraction to stay a TOML float; exponents, nan and inf do not.
std::string with_fraction(std::string text) {
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

// Whether text, read as the reader reads a 32-bit field (the nearest double, then the nearest
// float to that), gives value back.
bool reads_back_as(std::string_view text, float value) {
  double read = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  return error == std::errc{} && end == text.data() + text.size() &&
         static_cast<float>(read) == value;
}

}  // namespace

// fmt writes the shortest decimal of the value's own type.
std::string TomlWriter::float_value(double value) {
  return with_fraction(fmt::format("{}", value));
}

std::string TomlWriter::float_value(float value) {
  std::string text = fmt::format("{}", value);
  // Rounded twice on the way back, a float's shortest decimal can land on its neighbour (of all
  // floats only 7.038531e-26 and its negative do): more digits then, up to the widened value's.
  for (int digits = 8; std::isfinite(value) && !reads_back_as(text, value) && digits <= 17;
       ++digits) {
    text = fmt::format("{:.{}g}", value, digits);
  }
  return with_fraction(std::move(text));
}

std::string TomlWriter::array_value(std::span<const std::string> elements) {
  if (elements.size() < 2) return elements.empty() ? "[]" : "[" + elements.front() + "]";
  std::string out = "[\n";
  for (const auto& element : elements) out.append("    ").append(element).append(",\n");
  out += "]";
  return out;
}

}  // namespace rk::app
