#pragma once
// The command line's launch-only choices in the terms of the stored preferences. The command
// line keeps its own types (it sits below this library); the codes agree, and the asserts below
// keep them agreeing.

#include "rk-cli/viewer_overrides.h"
#include "settings.h"

namespace rk::app {

static_assert(static_cast<int>(rk::cli::ScaleMode::Fit) == static_cast<int>(ScaleMode::Fit));
static_assert(static_cast<int>(rk::cli::ScaleMode::Fill) == static_cast<int>(ScaleMode::Fill));
static_assert(static_cast<int>(rk::cli::ScaleMode::Original) ==
              static_cast<int>(ScaleMode::Original));
static_assert(rk::cli::kThemeSystem == static_cast<int>(AppearanceMode::System));
static_assert(rk::cli::kThemeLight == static_cast<int>(AppearanceMode::Light));
static_assert(rk::cli::kThemeDark == static_cast<int>(AppearanceMode::Dark));

constexpr ScaleMode scale_mode_of(rk::cli::ScaleMode scale) {
  return static_cast<ScaleMode>(static_cast<std::uint8_t>(scale));
}

// The appearance asked for by the overrides' theme code; none when the code is not one.
constexpr std::optional<AppearanceMode> appearance_mode_of(std::uint8_t theme) {
  if (theme > rk::cli::kThemeDark) return std::nullopt;
  return static_cast<AppearanceMode>(theme);
}

}  // namespace rk::app
