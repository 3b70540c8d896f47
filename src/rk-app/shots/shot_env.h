#pragma once
// The panels screenshot's environment variables and how their values read. Each is read once per
// shot; a value that is not valid UTF-8 counts as absent, and a malformed value gives the
// default, never a failure.
//
//   RK_SHOT_PPP        pixels per point, a float from 0.1 to 8 (default 2.0)
//   RK_SHOT_WARMUP     GUI runs before the captured one, an unsigned integer (default 2)
//   RK_SHOT_LAG        set (to anything): the warm-up runs draw the reduced lag frame
//   RK_SHOT_TREE_ONLY  set: the demo scene shows the folder tree alone
//   RK_SHOT_DOOR       set: the demo scene shows an archive's door card ("long": a long name)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rk::app {

inline constexpr float kDefaultShotPixelsPerPoint = 2.0f;
inline constexpr std::uint64_t kDefaultShotWarmup = 2;

// The variable's value now; none when unset or not valid UTF-8.
std::optional<std::string> shot_variable(const char* name);

// A decimal float (sign, fraction, exponent); anything else is 2.0, and so is a value outside
// 0.1..8: the GUI toolkit cannot lay out or bake its fonts at scales far beyond that.
inline constexpr float kMinShotPixelsPerPoint = 0.1f, kMaxShotPixelsPerPoint = 8.0f;
float shot_pixels_per_point(const std::optional<std::string>& value);

// Decimal digits with an optional leading '+' that fit 64 bits; anything else is 2.
std::uint64_t shot_warmup_runs(const std::optional<std::string>& value);

}  // namespace rk::app
