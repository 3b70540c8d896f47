#pragma once
// The frame size a reader is asked for when the picture must fit a box: never enlarged, each
// side rounded, at least 2 and even. Pure functions.

#include <cstdint>
#include <optional>

#include "rk-media/video_reader.h"

namespace rk::media {

// With display width and height both known: scale = min(box w / w, box h / h, 1), each side
// round(side x scale), at least 2, made even. With a side unknown (0): the box itself, a side
// below 3 raised to 2 (and not made even).
FrameSize fitted_output_size(std::uint32_t display_width, std::uint32_t display_height,
                             FrameSize box);

// The producer's wanted size: none without a box.
inline std::optional<FrameSize> producer_wanted_size(std::uint32_t display_width,
                                                     std::uint32_t display_height,
                                                     std::optional<FrameSize> fit) {
  if (!fit) return std::nullopt;
  return fitted_output_size(display_width, display_height, *fit);
}

// The box a native-size poster decodes into.
inline constexpr FrameSize kFullSizeBox{4'096, 4'096};

}  // namespace rk::media
