/*
 * Copies the digits left to right, adding a comma where the digits left are a multiple of three.
 */
#include "rk-hud/format_thousands.h"

namespace rk::hud {

std::string format_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // In 1234, i = 1 leaves three digits; i > 0 stops 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace rk::hud
