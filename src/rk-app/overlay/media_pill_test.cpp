// The media pill and the live button on a GUI context: their sizes and places, the transport's
// clicks and the seek bar's fractions.
#include "rk-app/overlay/media_pill.h"

#include <gtest/gtest.h>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_panels.h"
#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-ui/panel_text.h"

namespace rk::app {
namespace {

// Runs the real overlay drawing on a test GUI. Commands pile up over the passes until a test
// clears them, so counts cover everything since the last clear.
struct PillRig {
  testing::OverlayGui gui{800, 600};
  OverlayFrame frame;
  ui::PanelCommands commands;

  // The default position of -FLT_MAX is how ImGui marks a missing mouse, so a plain pass hovers
  // nothing.
  ui::FrameOutput pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    return gui.pass([&] { draw_overlay_panels(frame, commands); }, at, down);
  }
  // Several passes let the windows appear and take their size; the commands they append, such as
  // the hover reports, are then dropped so they don't spoil later counts.
  void settle() {
    for (int i = 0; i < 6; ++i) pass();
    commands.clear();
  }
  // Hover, press and release each get a pass of their own, so one click also yields three hover
  // reports from a live button.
  void click(ImVec2 at) {
    pass(at);
    pass(at, true);
    pass(at);
  }
  // Keeps the order of sending. A single click can seek on both press and release, which is why
  // the tests look at the last value and not at the number.
  std::vector<float> seeks() const {
    std::vector<float> out;
    for (const auto& c : commands) {
      if (c.kind == static_cast<std::uint8_t>(PanelKind::SeekVideo)) out.push_back(c.value);
    }
    return out;
  }
  int count(PanelKind kind) const {
    return int(std::count_if(commands.begin(), commands.end(),
                             [&](const auto& c) { return c.kind == std::uint8_t(kind); }));
  }
};

MediaPill pill_of(std::string info) {
  MediaPill pill;
  pill.info_text = std::move(info);
  return pill;
}

// Has both times and a mark, so the transport row is drawn in full; the tag chip stays out.
MediaPill playing_pill() {
  MediaPill pill = pill_of("clip.mkv  ·  1920 × 1080");
  pill.elapsed = "0:42";
  pill.total = "3:10";
  pill.progress = 0.25f;
  pill.playing = true;
  pill.film_mark = true;
  return pill;
}

TEST(MediaPill, MeasuredFromItsTexts) {
  PillRig rig;
  rig.pass();  // a frame, for the fonts
  const MediaPill plain = pill_of("photo.jpg");
  const ImVec2 info = ui::panel_label("photo.jpg", {13.5f}, ui::kWhite).size;
  const ImVec2 size = measure_media_pill(plain);
  // Two margins of 11 and the text, with neither mark nor tag.
  EXPECT_FLOAT_EQ(size.x, 22 + info.x);
  EXPECT_FLOAT_EQ(size.y, 12 + info.y);
  MediaPill both = plain;
  both.live_mark = both.film_mark = true;  // one mark
  EXPECT_FLOAT_EQ(measure_media_pill(both).x, 22 + info.x + 22.5f);
  const ImVec2 transport = measure_media_pill(playing_pill());
  // Leaves out the widths of the two times, so this is a lower bound and not the exact width.
  EXPECT_GE(transport.x, 110 + 19 + 7 + 22);  // room for the bar
  EXPECT_GT(transport.y, size.y);
}

// The pill's border is white at alpha 28 premultiplied, (93, 93, 93, 28), or black at alpha 28.
TEST(MediaPill, ItsBorderIsTheCardsHairline) {
  PillRig rig;
  rig.frame.media_pill = pill_of("photo.jpg");
  rig.settle();
  EXPECT_TRUE(testing::has_rect_coloured(rig.pass(), 11, {93, 93, 93, 28}, true));
  // A second GUI with its own frame, so the light theme is tested without touching the dark one in
  // the rig.
  testing::OverlayGui light(800, 600, false);
  const ui::FrameOutput out = light.pass([&] {
    OverlayFrame frame;
    frame.dark = false;
    frame.media_pill = pill_of("photo.jpg");
    draw_overlay_panels(frame, rig.commands);
  });
  EXPECT_TRUE(testing::has_rect_coloured(out, 11, {0, 0, 0, 28}, true));
}

TEST(MediaPill, PlacedByItsAlignmentAndNeverLeftOfTheScreen) {
  PillRig rig;
  rig.pass();
  MediaPill pill = pill_of("photo.jpg");
  const ImRect screen(ImVec2(0, 0), ImVec2(800, 600));
  const ImVec2 size = measure_media_pill(pill);
  EXPECT_FLOAT_EQ(place_media_pill(pill, screen).x, 24);
  pill.align = 1;
  EXPECT_FLOAT_EQ(place_media_pill(pill, screen).x, 400 - size.x / 2);
  pill.align = 2;
  EXPECT_FLOAT_EQ(place_media_pill(pill, screen).x, 800 - 24 - size.x);
  EXPECT_FLOAT_EQ(place_media_pill(pill, screen).y, 600 - 24 - size.y);
  pill.align = 1;
  // On a screen 40 wide the centre is 20, and half the pill's width taken from it would be
  // negative; the place is held at 0.
  EXPECT_FLOAT_EQ(place_media_pill(pill, ImRect(ImVec2(0, 0), ImVec2(40, 600))).x, 0);
}

TEST(MediaPill, PlayButtonAndSeekBarClicks) {
  PillRig rig;
  rig.frame.media_pill = playing_pill();
  rig.settle();
  ASSERT_TRUE(rig.gui.shown(kMediaPillId));
  ImGuiWindow* w = rig.gui.window(kMediaPillId);
  // The row ends 6 above the bottom edge, so 10 lands 4 points inside it.
  const float row_y = w->Pos.y + w->Size.y - 10;  // inside the transport row
  // The play / pause square sits 11 to 23 from the left.
  rig.click(ImVec2(w->Pos.x + 17, row_y));
  EXPECT_EQ(rig.count(PanelKind::PlayPause), 1);
  rig.commands.clear();
  // The bar spans from after the elapsed time to before the total: its middle seeks near 0.5.
  const float elapsed = ui::panel_label("0:42", {11.5f}, ui::kWhite).size.x;
  const float total = ui::panel_label("3:10", {11.5f}, ui::kWhite).size.x;
  // Repeats the offsets of draw_media_pill: 30 to the elapsed time and 7 after it on the left, 11
  // and 7 around the total on the right. A change of layout there has to be made here as well.
  const float x0 = w->Pos.x + 30 + elapsed + 7;
  const float x1 = w->Pos.x + w->Size.x - 11 - total - 7;
  rig.click(ImVec2((x0 + x1) / 2, row_y));
  const auto seeks = rig.seeks();
  ASSERT_FALSE(seeks.empty());
  EXPECT_NEAR(seeks.back(), 0.5f, 0.02f);
  rig.commands.clear();
  // Three points past the end still hit, because the target reaches 4.5 beyond the bar.
  rig.click(ImVec2(x1 + 3, row_y));  // beyond its end: clamped to 1
  ASSERT_FALSE(rig.seeks().empty());
  EXPECT_FLOAT_EQ(rig.seeks().back(), 1.0f);
}

TEST(LiveButton, AbovethePillAndReportsItsHoverEveryFrame) {
  PillRig rig;
  rig.frame.media_pill = pill_of("IMG_1.HEIC");
  rig.frame.media_pill->live_mark = true;
  LiveButton live;
  live.keys = "Space";
  live.kind = 1;
  rig.frame.live_button = live;
  rig.settle();
  ASSERT_TRUE(rig.gui.shown(kLiveButtonId));
  ImGuiWindow* pill = rig.gui.window(kMediaPillId);
  ImGuiWindow* button = rig.gui.window(kLiveButtonId);
  // The tolerance of half a point leaves room for rounding of window positions.
  EXPECT_NEAR(button->Pos.y + button->Size.y, pill->Pos.y - 24, 0.5);
  EXPECT_NEAR(button->Pos.x + button->Size.x / 2, 400, 0.5);
  rig.pass();
  // settle cleared the earlier reports, so the single pass above must have added exactly one,
  // though nothing is hovered.
  EXPECT_EQ(rig.count(PanelKind::LiveButtonHover), 1);
  const ImVec2 centre(button->Pos.x + button->Size.x / 2, button->Pos.y + 17);
  rig.commands.clear();
  rig.click(centre);
  EXPECT_EQ(rig.count(PanelKind::PressPlay), 1);
  EXPECT_EQ(rig.count(PanelKind::LiveButtonHover), 3);  // one a frame, hovered in each
  for (const auto& c : rig.commands) {
    if (c.kind == std::uint8_t(PanelKind::LiveButtonHover)) {
      EXPECT_EQ(c.payload, 1);
    }
  }
}

}  // namespace
}  // namespace rk::app
