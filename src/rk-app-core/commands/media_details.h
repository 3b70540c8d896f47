#pragma once
// The pure parts of the inspector's Details page: the value shortener and the animation rows.
// AppCore's request, poll and page builder live in media_details.cpp beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/playback/media_details.h"
#include "rk-decode/animation.h"

namespace rk::app {

// At most 72 characters (Unicode scalar values) unchanged; a longer text becomes its first 72
// followed by "…".
std::string truncate_chars(std::string_view text);

// What is known of an item's frames: the frames, the one on screen and the loop count.
struct AnimationFacts {
  const std::vector<rk::decode::AnimationFrame>* frames = nullptr;
  std::uint64_t index = 0;
  std::uint32_t loop_count = 0;
};

// "Live Photo" (live only), "Frame", "Frame Rate", "Duration" and "Loop" (not live), each "…"
// without facts; nothing at all without facts for an item neither live nor animated.
std::vector<InfoRow> animation_rows(const std::optional<AnimationFacts>& facts, bool live,
                                    bool animated);

}  // namespace rk::app
