#pragma once
// The command line's own value parsers: the slideshow duration, the scale mode and the theme.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace rk::cli {

// The scale mode asked for with --scale, in the order of the view's scale modes.
enum class ScaleMode : std::uint8_t { Fit = 0, Fill = 1, Original = 2 };

// The theme asked for with --theme, in the command line's own order (the settings' appearance
// mode orders them differently; to_overrides maps between the two).
enum class CliTheme : std::uint8_t { Light = 0, Dark = 1, System = 2 };

// The accepted words, in value order.
inline constexpr std::array<std::string_view, 3> kScaleWords = {"fit", "fill", "original"};
inline constexpr std::array<std::string_view, 3> kThemeWords = {"light", "dark", "system"};

// Seconds from "5", "5s", "0.5m" (blanks around it ignored, unit letters in any case): the
// number times 60 for "m". No range check: -3, 1000, inf and nan are numbers. Fails with
// "not a duration: '{}' (seconds, or a unit: 3s, 0.5m)" quoting the text as given.
// text must be valid UTF-8 (the caller reports invalid UTF-8 itself).
std::expected<double, std::string> parse_duration(std::string_view text);

// Exact, case-sensitive matches of the accepted words; none otherwise.
std::optional<ScaleMode> parse_scale(std::string_view text);
std::optional<CliTheme> parse_theme(std::string_view text);

}  // namespace rk::cli
