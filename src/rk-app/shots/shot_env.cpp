/*
 * Reads an environment variable as optional text and turns such text into a scale or a run count.
 * Both parsers take the optional as it comes, so an unset variable and one that is not valid UTF-8
 * reach them alike as none. Each must consume the whole text, and otherwise returns its default
 * constant.
 */
#include "rk-app/shots/shot_env.h"

#include <charconv>

#include "rk-platform/env.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

std::optional<std::string> shot_variable(const char* name) {
  std::optional<std::string> value = rk::platform::env_value(name);
  if (value && !rk::platform::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

float shot_pixels_per_point(const std::optional<std::string>& value) {
  if (!value || value->empty()) return kDefaultShotPixelsPerPoint;
  std::string_view text = *value;
  // from_chars takes no leading '+'; a sign of either kind is allowed here.
  const bool plus = text.front() == '+';
  if (plus) text.remove_prefix(1);
  // Only one sign may stand: from_chars itself would accept the '-' left over from "+-1".
  if (plus && (text.empty() || text.front() == '-' || text.front() == '+'))
    return kDefaultShotPixelsPerPoint;
  float parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return kDefaultShotPixelsPerPoint;
  // Written as a negated range so that NaN, which fails every comparison, also gets the default.
  if (!(parsed >= kMinShotPixelsPerPoint && parsed <= kMaxShotPixelsPerPoint))
    return kDefaultShotPixelsPerPoint;
  return parsed;
}

std::uint64_t shot_warmup_runs(const std::optional<std::string>& value) {
  if (!value) return kDefaultShotWarmup;
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return kDefaultShotWarmup;
  std::uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // "3.0" parses as 3 but stops at the point, so end falls short; 18446744073709551616 sets the
  // out-of-range error.
  if (error != std::errc() || end != text.data() + text.size()) return kDefaultShotWarmup;
  return parsed;
}

}  // namespace rk::app
