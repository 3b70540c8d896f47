#pragma once
// The 34 built-in one-colour icons. Each is a small SVG document of our own whose single path is
// filled with currentColor, in the view box proportions of its kind; it is rasterised white on
// transparent at the size it is shown (icon_paint.h) and tinted when painted.

#include <cstdint>
#include <string_view>

#include "rk-ui/colour.h"
#include "rk-ui/palette.h"

namespace rk::ui {

enum class Icon : std::uint8_t {
  Lock,
  Warning,
  Error,
  Info,
  Check,
  Question,
  Trash,
  Folder,
  FolderOpen,
  Text,
  Sparkles,
  QuestionBubble,
  Images,
  LivePhoto,
  Film,
  ArchiveFile,
  Sliders,
  Brush,
  Keyboard,
  Captions,
  File,
  Play,
  Pause,
  ChevronLeft,
  ChevronRight,
  DoubleChevronLeft,
  DoubleChevronRight,
  Shuffle,
  RotateLeft,
  RotateRight,
  Table,
  InfoLetter,
  FolderTree,
  Expand,
};
inline constexpr std::size_t kIconCount = 34;

// "Lock", "Warning", ...
std::string_view icon_name(Icon icon);
std::string_view icon_svg(Icon icon);

// The colour role of a dialog icon.
enum class IconTone : std::uint8_t { Weak, Accent, Caution, Danger, Success };

Colour icon_tone_colour(const Palette& palette, IconTone tone);

}  // namespace rk::ui
