/*
 * Formats byte counts for the progress dialog; the line takes its percentage from the same capped
 * fraction that callers can use for a bar.
 */
#include "rk-app/dialogs/progress_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace rk::app {

std::string progress_size_text(std::uint64_t bytes) {
  if (bytes >= 100'000'000) return fmt::format("{:.1f} GB", double(bytes) / 1e9);
  return fmt::format("{:.0f} MB", double(bytes) / 1e6);
}

double progress_fraction(std::uint64_t read, std::uint64_t total) {
  if (total == 0) return 0.0;
  return std::min(double(read) / double(total), 1.0);
}

std::string progress_line(std::uint64_t read, std::uint64_t total) {
  if (total == 0) return "Preparing\xE2\x80\xA6";
  // Rounded first because fmt takes ties to even: 0.5 would print as 0, but here becomes 1.
  const double percent = std::round(progress_fraction(read, total) * 100.0);
  return fmt::format("{:.0f}%   {} / {}", percent, progress_size_text(read),
                     progress_size_text(total));
}

}  // namespace rk::app
