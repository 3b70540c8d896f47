#pragma once
// Test-only: an animation read a frame at a time must be the animation decode_animation gives.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "rk-decode/animation.h"
#include "rk-decode/animation_stream.h"

namespace rk::decode::testing {

// The outline describes the frames decode_animation gives (delays, sizes, loop count, the cap);
// a reader gives the same pixels frame by frame and then nothing; a second reader that passes
// over all but the last frame gives that one.
inline void expect_stream_matches_whole(const std::vector<std::uint8_t>& bytes,
                                        std::optional<ImageSize> box = std::nullopt) {
  const std::atomic<bool> no_cancel{false};
  auto whole = decode_animation(bytes, box, no_cancel);
  ASSERT_TRUE(whole && *whole) << (whole ? "not animated" : whole.error());
  const Animation& a = **whole;
  auto outline = outline_animation(bytes, box);
  ASSERT_TRUE(outline && *outline) << (outline ? "not animated" : outline.error());
  const Animation& o = (*outline)->animation;
  EXPECT_EQ(o.kind, a.kind);
  EXPECT_EQ(o.format_label, a.format_label);
  EXPECT_EQ(o.colour, a.colour);
  EXPECT_EQ(o.loop_count, a.loop_count);
  EXPECT_EQ(o.truncated, a.truncated);
  EXPECT_EQ(o.width, a.width);
  EXPECT_EQ(o.height, a.height);
  EXPECT_EQ((*outline)->frame_bytes, animation_frame_footprint(a.width, a.height));
  ASSERT_EQ(o.frames.size(), a.frames.size());
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    EXPECT_EQ(o.frames[i].delay, a.frames[i].delay) << "frame " << i;
    EXPECT_EQ(o.frames[i].width, a.frames[i].width) << "frame " << i;
    EXPECT_EQ(o.frames[i].height, a.frames[i].height) << "frame " << i;
    EXPECT_TRUE(o.frames[i].pixels.empty()) << "frame " << i;
  }

  auto reader = open_animation_reader(bytes, box);
  ASSERT_TRUE(reader) << reader.error();
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    auto frame = (*reader)->next_frame();
    ASSERT_TRUE(frame && *frame) << "frame " << i << ": " << (frame ? "missing" : frame.error());
    EXPECT_EQ((*frame)->delay, a.frames[i].delay) << "frame " << i;
    EXPECT_TRUE((*frame)->pixels == a.frames[i].pixels) << "frame " << i;
  }
  auto after = (*reader)->next_frame();
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(*after);

  auto skipping = open_animation_reader(bytes, box);
  ASSERT_TRUE(skipping) << skipping.error();
  for (std::size_t i = 0; i + 1 < a.frames.size(); ++i) {
    auto skipped = (*skipping)->skip_frame();
    ASSERT_TRUE(skipped && *skipped) << "frame " << i;
  }
  auto last = (*skipping)->next_frame();
  ASSERT_TRUE(last && *last);
  EXPECT_TRUE((*last)->pixels == a.frames.back().pixels);
}

}  // namespace rk::decode::testing
