// The fades of the panels: in over 0.1 s, out over 0.25 s with the content they had, and a
// return within the fade-out replacing the fading copy at once.
#include "rk-app/overlay/overlay_fades.h"

#include <gtest/gtest.h>

#include "rk-app/overlay/overlay_frame.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;

const OverlayInstant kFadeStart{std::chrono::seconds(50)};

struct Element {
  std::optional<InspectorModel> cache;
  FadeInstants instants;

  // One iteration: the shell tracks what the core says, then the pass fades the block.
  std::pair<std::optional<InspectorModel>, float> pass(std::optional<InspectorModel> block,
                                                       OverlayInstant now) {
    track_visibility(instants, block.has_value(), cache.has_value(), now);
    const float fade = fade_step(block, cache, instants, now);
    return {block, fade};
  }
};

TEST(OverlayFades, FadeInOverATenthOfASecond) {
  Element e;
  EXPECT_FLOAT_EQ(e.pass(InspectorModel{.tab = 0}, kFadeStart).second, 0.0f);
  EXPECT_NEAR(e.pass(InspectorModel{.tab = 0}, kFadeStart + 50ms).second, 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(e.pass(InspectorModel{.tab = 0}, kFadeStart + 100ms).second, 1.0f);
  EXPECT_FLOAT_EQ(e.pass(InspectorModel{.tab = 0}, kFadeStart + 5s).second, 1.0f);
}

TEST(OverlayFades, FadeOutOverAQuarterSecondShowsTheLastContent) {
  Element e;
  e.pass(InspectorModel{.tab = 1}, kFadeStart);
  e.pass(InspectorModel{.tab = 2}, kFadeStart + 1s);  // the content changed while shown
  const OverlayInstant hidden = kFadeStart + 2s;
  auto [block, fade] = e.pass(std::nullopt, hidden);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->tab, 2) << "the copy of the last content shown";
  EXPECT_FLOAT_EQ(fade, 1.0f);
  std::tie(block, fade) = e.pass(std::nullopt, hidden + 125ms);
  EXPECT_TRUE(block);
  EXPECT_NEAR(fade, 0.5f, 1e-5);
  std::tie(block, fade) = e.pass(std::nullopt, hidden + 250ms);
  EXPECT_FALSE(block);
  EXPECT_FLOAT_EQ(fade, 1.0f);
  EXPECT_FALSE(e.cache) << "dropped once the fade-out ended";
}

TEST(OverlayFades, ShownAgainDuringTheFadeOutFadesInAtOnce) {
  Element e;
  e.pass(InspectorModel{.tab = 0}, kFadeStart);
  e.pass(std::nullopt, kFadeStart + 1s);
  auto [block, fade] = e.pass(InspectorModel{.tab = 1}, kFadeStart + 1s + 100ms);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->tab, 1) << "the new content, not the fading copy";
  EXPECT_FLOAT_EQ(fade, 0.0f);
  EXPECT_FALSE(e.instants.hidden_at);
  EXPECT_NEAR(e.pass(InspectorModel{.tab = 1}, kFadeStart + 1s + 150ms).second, 0.5f, 1e-5);
}

TEST(OverlayFades, NeverShownNeverFades) {
  Element e;
  auto [block, fade] = e.pass(std::nullopt, kFadeStart);
  EXPECT_FALSE(block);
  EXPECT_FLOAT_EQ(fade, 1.0f);
  EXPECT_FALSE(e.instants.hidden_at);
}

}  // namespace
}  // namespace rk::app
