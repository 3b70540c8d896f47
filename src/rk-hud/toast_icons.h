#pragma once
// The toasts' pictograms: one filled path each on a view box 512 units high, tinted through
// "currentColor" when drawn (draw_toast tints them with the palette's text colour).

#include <cstdint>
#include <optional>
#include <string_view>

namespace rk::hud {

// The 16 kinds of toast icon. AudioTrack and AudioTrackUnavailable show the pictures of SoundOn
// and Muted.
enum class ToastIcon : std::uint8_t {
  None = 0,
  Muted = 1,
  SoundOn = 2,
  Saved = 3,
  Undone = 4,
  DeletedPermanently = 5,
  MovedToRecycleBin = 6,
  Pinned = 7,
  Unpinned = 8,
  RotatedLeft = 9,
  RotatedRight = 10,
  Copied = 11,
  SubtitlesOn = 12,
  SubtitlesOff = 13,
  AudioTrack = 14,
  AudioTrackUnavailable = 15,
};

// The SVG text of the icon's pictogram; nothing for None (and for values beyond the table).
std::optional<std::string_view> toast_icon_svg(ToastIcon icon);

}  // namespace rk::hud
