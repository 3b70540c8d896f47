#include "toml_writer.h"

#include <fmt/format.h>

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

std::string TomlWriter::float_value(double value) {
  std::string out = fmt::format("{}", value);
  // A whole number needs its fraction to stay a TOML float; exponents, nan and inf do not.
  if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  return out;
}

std::string TomlWriter::array_value(std::span<const std::string> elements) {
  if (elements.size() < 2) return elements.empty() ? "[]" : "[" + elements.front() + "]";
  std::string out = "[\n";
  for (const auto& element : elements) out.append("    ").append(element).append(",\n");
  out += "]";
  return out;
}

}  // namespace rk::app
