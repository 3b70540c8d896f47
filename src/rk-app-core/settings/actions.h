#pragma once
// The 61 user actions: stable values, the ids keymap.toml stores and the labels people see.
// The values carry meaning: the held-key classes are value ranges (0-3 navigate, 4-9 pan and
// zoom, 50-51 frame steps), and a chord bound to two actions runs the lower one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rk::app {

enum class Action : std::uint8_t {
  Next = 0,
  Prev,
  Random,
  RandomPrev,
  PanLeft,
  PanRight,
  PanUp,
  PanDown,
  ZoomIn,
  ZoomOut,
  ScaleFit = 10,
  ScaleFill,
  ScaleOriginal,
  ToggleOriginal,
  RotateCw,
  RotateCcw,
  ComparePin,
  CompareToggle,
  Copy,
  CopyPath,
  CopyImageDetails = 20,
  CopyText,
  ShowText,
  Describe,
  AskImage,
  CopyDescription,
  Reveal,
  SaveRotation,
  Delete,
  DeletePermanent,
  Undo = 30,
  OpenFile,
  OpenFolder,
  Info,
  FullExif,
  Help,
  FolderTree,
  Thumbnails,
  TogglePanels,
  OpenParent,
  PrevFolder = 40,
  NextFolder,
  Fullscreen,
  Recursive,
  ShowArchives,
  CancelScan,
  Slideshow,
  SlideshowFaster,
  SlideshowSlower,
  PlayPause,
  FrameNext = 50,
  FramePrev,
  MuteLiveAudio,
  ToggleSubtitles,
  SubtitleCycle,
  AudioNext,
  AudioPrev,
  ToggleToolbar,
  Settings,
  About,
  Quit = 60,
};

inline constexpr std::size_t kActionCount = 61;

// Every action in value order, the order used wherever the program walks all of them.
inline constexpr std::array<Action, kActionCount> kAllActions = [] {
  std::array<Action, kActionCount> out{};
  for (std::size_t i = 0; i < kActionCount; ++i) out[i] = static_cast<Action>(i);
  return out;
}();

inline constexpr std::size_t action_index(Action action) {
  return static_cast<std::size_t>(action);
}

// "next", "random_prev", ..., "quit": lower_snake_case, the keys of keymap.toml.
std::string_view action_id(Action action);
// "Next image", ...: what menus and the shortcut editor show.
std::string_view action_label(Action action);
// The action whose id equals text byte for byte.
std::optional<Action> action_with_id(std::string_view text);

}  // namespace rk::app
