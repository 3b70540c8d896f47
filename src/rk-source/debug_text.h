#pragma once
// The diagnostics form of a text: in double quotes, with quotes and backslashes escaped.

#include <string>
#include <string_view>

namespace rk::source {

inline std::string quoted_debug(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace rk::source
