#pragma once
// What one launch asks for on top of the stored preferences. Nothing here is ever stored.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "value_parsers.h"

namespace rk::cli {

// The first item: a 1-based position (0 and 1 both mean the first item) or a file name.
struct StartAtIndex {
  std::uint64_t n = 0;
  bool operator==(const StartAtIndex&) const = default;
};
struct StartAtName {
  std::string text;  // already trimmed; may be empty
  bool operator==(const StartAtName&) const = default;
};
using StartAt = std::variant<StartAtIndex, StartAtName>;

// Start the slideshow at launch: with the stored interval (no seconds), or with seconds already
// limited to 0.1..60.
struct SlideshowStart {
  std::optional<double> seconds;
  bool operator==(const SlideshowStart&) const = default;
};

// The appearance-mode codes of the stored preferences that `theme` uses.
inline constexpr std::uint8_t kThemeSystem = 0;
inline constexpr std::uint8_t kThemeLight = 1;
inline constexpr std::uint8_t kThemeDark = 2;

// Absent optional fields leave the decision to the stored preferences or the current state.
struct ViewerOverrides {
  std::optional<SlideshowStart> slideshow;
  std::optional<StartAt> start_at;
  bool details = false;  // open the inspector on its Details page
  bool folders = false;  // show the folder tree panel
  bool shuffle = false;
  bool reverse = false;
  bool new_window = false;        // skip the single-instance election
  bool metrics = false;           // record decode timings, print the report on exit
  std::optional<bool> windowed;   // true: a window; false: full screen
  std::optional<bool> recursive;  // true: list folders recursively; false: top level only
  std::optional<bool> show_info;  // the info line at launch
  std::optional<bool> mute;       // only ever true: the override never unmutes
  std::optional<ScaleMode> scale;
  std::optional<std::uint8_t> theme;  // kThemeSystem, kThemeLight or kThemeDark

  bool operator==(const ViewerOverrides&) const = default;
};

}  // namespace rk::cli
