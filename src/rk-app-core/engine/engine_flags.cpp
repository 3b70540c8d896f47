/*
 * Turns environment variables into the engine's diagnostic flags and GPU scaling choices. Four of
 * the switches count as soon as they are set; the others pass their raw text through a rule
 * function that falls back to a default when the text is unset or unusable. The rules touch no
 * environment, so they can be tried with any text, while the getters join them to the cached
 * switches. RK_POSTER_WALK has no switch object and is looked up at each call.
 */
#include "rk-app-core/engine/engine_flags.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "rk-platform/env.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

using rk::platform::EnvSwitch;

EnvSwitch sharp_switch("RK_SHARP_DIAG");
EnvSwitch trace_switch("RK_TRACE");
EnvSwitch door_switch("RK_DOOR_DIAG");
EnvSwitch perf_switch("RK_PERF");
EnvSwitch scale_policy_switch("RK_SCALE_POLICY");
EnvSwitch thumb_switch("RK_THUMB_DIAG");
EnvSwitch mip_bias_switch("RK_DERIVE_MIP_BIAS");
EnvSwitch kernel_switch("RK_DERIVE_KERNEL");

// An optional sign (only '+' unless negatives are allowed), then one or more digits, nothing
// else; none when the text does not parse or leaves the 64-bit range.
std::optional<std::int64_t> parse_decimal(std::string_view text, bool allow_minus) {
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no plus sign, and no minus for an
  // unsigned type.
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // With only digits let through, a second sign as in "+-1" or a trailing blank is refused here.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Text such as "99999999999999999999" is all digits but exceeds 64 bits, which from_chars
  // reports as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The limit on the magnitude keeps both the cast and the negation below from overflowing.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace

bool scale_policy_allows_gpu(const std::optional<std::string>& raw) {
  return !(raw && *raw == "cpu");
}

bool thumb_diag_rule(const std::optional<std::string>& raw) {
  return raw && rk::platform::is_valid_utf8(*raw) && *raw != "0";
}

std::int32_t mip_bias_rule(const std::optional<std::string>& raw) {
  if (!raw) return -1;
  const auto value = parse_decimal(*raw, true);
  // A value out of range is not clamped to the nearest end: "2" gives -1, not 1.
  if (!value || *value < -2 || *value > 1) return -1;
  return static_cast<std::int32_t>(*value);
}

std::uint32_t kernel_rule(const std::optional<std::string>& raw) {
  if (!raw) return 3;
  const auto value = parse_decimal(*raw, false);
  if (!value || (*value != 2 && *value != 3)) return 3;
  return static_cast<std::uint32_t>(*value);
}

bool sharp_diag() { return sharp_switch.is_set(); }
bool trace_diag() { return trace_switch.is_set(); }
bool door_diag() { return door_switch.is_set(); }
bool perf_diag() { return perf_switch.is_set(); }
bool gpu_scaling_allowed() { return scale_policy_allows_gpu(scale_policy_switch.value()); }
bool thumb_diag() { return thumb_diag_rule(thumb_switch.value()); }
std::int32_t derive_mip_bias() { return mip_bias_rule(mip_bias_switch.value()); }
std::uint32_t derive_kernel() { return kernel_rule(kernel_switch.value()); }

bool poster_walk_native() {
  const auto value = rk::platform::env_value("RK_POSTER_WALK");
  return value && *value == "native";
}

}  // namespace rk::app
