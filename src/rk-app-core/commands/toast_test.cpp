// Toasts on a real application core with an injected clock: drawn once with the pinned font,
// fully opaque for 0.95 s, faded over 0.38 s in uploads more than 0.02 apart, gone at 1.33 s.
#include "rk-hud/toast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::RenderCall;
using testing::RenderOp;

// A core with a window, a renderer that records its calls and the pinned font. The calls made
// while opening are cleared, so those a test sees are its own. show_toast stamps the toast with
// frame_time, which t0 copies, so an offset from t0 is the toast's age until a test moves the
// clock.
struct ToastRig : CoreRig {
  ToastRig() : CoreRig(testing::opened_items(testing::named_items(1))) {
    open_window();
    core.hud_fonts = testing::pinned_hud_fonts();
    host->clear_calls();
    t0 = core.frame_time;
  }
  std::vector<RenderCall> toast_calls() const { return host->calls_of(RenderOp::SetToastLayer); }
  Instant t0;
};

// Starts at byte 3 and steps by 4 to read just the alpha of each pixel; an empty picture gives 0.
std::uint8_t max_alpha(const std::vector<std::uint8_t>& pixels) {
  std::uint8_t best = 0;
  for (std::size_t i = 3; i < pixels.size(); i += 4) best = std::max(best, pixels[i]);
  return best;
}

TEST(ToastOpacity, OpaqueThenLinearThenGone) {
  const struct {
    std::chrono::nanoseconds elapsed;
    std::optional<float> opacity;
  } cases[] = {
      {0ns, 1.0f},         {950ms, 1.0f},  {950ms + 1ns, 1.0f},  // a nanosecond: 1 - 2.6e-9
      {1140ms, 0.5f},      {1292ms, 0.1f}, {1330ms - 1ms, 1.0f / 380}, {1330ms, std::nullopt},
      {10s, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = toast_opacity(c.elapsed);
    // Asserted first, so that both optionals hold a value when they are dereferenced below.
    ASSERT_EQ(got.has_value(), c.opacity.has_value()) << c.elapsed.count();
    if (got) {
      EXPECT_NEAR(*got, *c.opacity, 1e-4) << c.elapsed.count();
    }
  }
  // The tolerance above would accept 1.0 just after 950 ms; one millisecond in, the opacity has
  // fallen by 1/380, about 0.0026, and must differ.
  EXPECT_LT(*toast_opacity(951ms), 1.0f);
}

// The small scales reach the lower limits: 26 * 0.5 is 13 and becomes 16, 12 * 0.25 is 3 and
// becomes 4, 64 * 0.1 rounds to 6 and becomes 8.
TEST(Toast, SizesFollowTheScaleFactor) {
  EXPECT_EQ(toast_font_size(1.0f), 26.0f);
  EXPECT_EQ(toast_font_size(0.5f), 16.0f);
  EXPECT_EQ(toast_padding(1.0f), 12u);
  EXPECT_EQ(toast_padding(0.25f), 4u);
  EXPECT_EQ(toast_bottom_margin(1.5f), 96u);
  EXPECT_EQ(toast_bottom_margin(0.1f), 8u);
}

TEST(Toast, FadesInStepsAndIsGoneAt133Seconds) {
  ToastRig rig;
  AppCore& core = rig.core;
  core.show_toast("Zoom 125%", ToastIcon::None);
  ASSERT_TRUE(core.toast);
  const auto first = rig.toast_calls();
  ASSERT_EQ(first.size(), 1u) << "the first upload always happens";
  ASSERT_TRUE(first[0].has_bitmap);
  // Scaling by 1.0 has to leave each byte as it was drawn.
  EXPECT_EQ(first[0].pixels, core.toast->pixels.pixels);  // drawn at full opacity
  EXPECT_EQ(core.toast->alpha, 1.0f);

  // 60 ticks a second: nothing new while opaque, then uploads whose alphas fall by more than
  // 0.02 each, then the layer is removed at exactly 1.33 s.
  std::vector<float> alphas;
  std::optional<std::chrono::nanoseconds> removed_at;
  // Tick 57 falls 19 ns after 950 ms, too little to upload. Ticks 58 to 79 each lower the opacity
  // by about 0.044 and upload, and tick 80, at 1333 ms, removes the layer.
  for (auto t = 0ns; t <= 1500ms; t += 16'666'667ns) {
    const std::size_t before = rig.toast_calls().size();
    const bool on = core.fade_toast(rig.t0 + t);
    const auto calls = rig.toast_calls();
    if (calls.size() > before) {
      if (!calls.back().has_bitmap) {
        removed_at = t;
        EXPECT_FALSE(on);
        break;
      }
      EXPECT_GT(t, 950ms);
      alphas.push_back(core.toast->alpha);
      // The peak alpha is the unfaded picture's times the opacity, which fails if a step were
      // scaled from an already faded copy.
      EXPECT_EQ(max_alpha(calls.back().pixels),
                std::lround(max_alpha(core.toast->pixels.pixels) * core.toast->alpha));
    }
    EXPECT_TRUE(on);
  }
  ASSERT_TRUE(removed_at);
  // Removal comes at the first tick at or after 1330 ms, so less than one tick late.
  EXPECT_GE(*removed_at, 1330ms);
  EXPECT_LT(*removed_at, 1330ms + 16'666'667ns);
  EXPECT_FALSE(core.toast);
  ASSERT_GE(alphas.size(), 10u);
  float last = 1.0f;
  for (float a : alphas) {
    EXPECT_GT(last - a, 0.02f);
    last = a;
  }
  EXPECT_FALSE(core.fade_toast(rig.t0 + 2s));
}

// The frame tick fades the toast on its own instant and removes it.
TEST(Toast, TheFrameTickFadesAndRemovesIt) {
  ToastRig rig;
  AppCore& core = rig.core;
  // The tick takes its instant from frame_time, so it is set first.
  const auto tick_at = [&](Instant now) {
    core.frame_time = now;
    core.tick();
  };
  core.show_toast("Scan stopped", ToastIcon::None);
  tick_at(rig.t0 + 500ms);
  EXPECT_EQ(core.toast->alpha, 1.0f);
  tick_at(rig.t0 + 1140ms);
  EXPECT_NEAR(core.toast->alpha, 0.5f, 1e-3);
  tick_at(rig.t0 + 1330ms);
  EXPECT_FALSE(core.toast);
  ASSERT_FALSE(rig.toast_calls().empty());
  EXPECT_FALSE(rig.toast_calls().back().has_bitmap);
}

TEST(Toast, ALongStallRemovesItWithoutFading) {
  ToastRig rig;
  rig.core.show_toast("Saved rotation", ToastIcon::Saved);
  rig.host->clear_calls();
  EXPECT_FALSE(rig.core.fade_toast(rig.t0 + 5s));
  const auto calls = rig.toast_calls();
  // The single call is the removal: past its end a toast has no opacity, so fade_toast returns
  // before it could upload a faded copy.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].has_bitmap);
}

TEST(Toast, ANewToastReplacesTheOldAndCountsFromItsOwnEvent) {
  ToastRig rig;
  AppCore& core = rig.core;
  core.show_toast("First", ToastIcon::None);
  const std::uint32_t first_width = core.toast->width;
  core.frame_time = rig.t0 + 1s;
  core.show_toast("A much longer second toast", ToastIcon::None);
  EXPECT_GT(core.toast->width, first_width);
  EXPECT_EQ(core.toast->shown_at, rig.t0 + 1s);
  // By the first toast's clock this would be 2.2 s, long gone, so true shows that the age
  // restarted.
  EXPECT_TRUE(core.fade_toast(rig.t0 + 1s + 1200ms));  // 1.2 s of its own: still fading
  EXPECT_FALSE(core.fade_toast(rig.t0 + 1s + 1330ms));
}

TEST(Toast, EmptyTextWithoutIconKeepsTheRunningToast) {
  ToastRig rig;
  AppCore& core = rig.core;
  core.show_toast("", ToastIcon::Copied);  // an icon-only pill
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->width, core.toast->height);
  const Toast before = *core.toast;
  // The clock moves so that a restarted toast would show a different shown_at.
  core.frame_time = rig.t0 + 500ms;
  const std::size_t renders = rig.host->count(RenderOp::Render);
  core.show_toast("", ToastIcon::None);
  EXPECT_EQ(core.toast->shown_at, before.shown_at);
  EXPECT_EQ(core.toast->pixels, before.pixels);
  EXPECT_GT(rig.host->count(RenderOp::Render), renders) << "a frame is still drawn";
}

TEST(Toast, AudioIconsShowTheSoundPictures) {
  ToastRig rig;
  rig.core.show_toast("", ToastIcon::AudioTrack);
  // Copied, because the next show_toast replaces the toast's pixels.
  const auto track = rig.core.toast->pixels;
  rig.core.show_toast("", ToastIcon::SoundOn);
  EXPECT_EQ(rig.core.toast->pixels, track);
  rig.core.show_toast("", ToastIcon::AudioTrackUnavailable);
  const auto unavailable = rig.core.toast->pixels;
  rig.core.show_toast("", ToastIcon::Muted);
  EXPECT_EQ(rig.core.toast->pixels, unavailable);
}

// A 3 MB text (a model server's whole error message, say) shows as one line within the window:
// cut with "…", the pill no wider than the window less the HUD's margins, and only that line
// kept.
TEST(Toast, AHugeTextShowsOneLineWithinTheWindow) {
  std::string text;
  while (text.size() < 3'000'000) text += "upstream model error: out of memory\n";
  const struct {
    std::uint32_t width, height;
    float scale;
    // 1.5 % of 1080 is 16; of 600 it is 9, so 10 points at scale 2 give 20; of 20 it is under 1,
    // so 10. The widest pills are then 1888, 760 and 10 pixels.
    std::uint32_t margin;  // the HUD's: 1.5 % of the shorter side, at least 10 points
  } windows[] = {{1920, 1080, 1.0f, 16}, {800, 600, 2.0f, 20}, {30, 20, 1.0f, 10}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.width);
    ToastRig rig;
    // Sent as an event so that the core takes the size and the scale together, which show_toast
    // needs for the width limit.
    rig.core.handle_event(event::Resized{w.width, w.height, w.scale});
    rig.host->clear_calls();
    rig.core.show_toast(text, ToastIcon::None);
    ASSERT_TRUE(rig.core.toast);
    EXPECT_LE(rig.core.toast->width, std::max(w.width - 2 * w.margin, 1u));
    EXPECT_TRUE(rig.core.toast->text.ends_with("\u2026")) << rig.core.toast->text;
    EXPECT_EQ(rig.core.toast->text.find('\n'), std::string::npos);
    // Bytes against pixels is a loose limit, but enough to show that the megabytes were not kept.
    EXPECT_LT(rig.core.toast->text.size(), std::size_t{w.width});
    const auto calls = rig.toast_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().width, rig.core.toast->width);
  }
}

TEST(Toast, WithoutFontsNothingIsShownButAFrameIsDrawn) {
  ToastRig rig;
  rig.core.hud_fonts.reset();
  rig.core.show_toast("Nothing to copy", ToastIcon::None);
  EXPECT_FALSE(rig.core.toast);
  EXPECT_TRUE(rig.toast_calls().empty());
  EXPECT_GE(rig.host->count(RenderOp::Render), 1u);
}

TEST(Toast, WithoutARendererTheToastStillFades) {
  // No open_window here, so there is no renderer to upload to. set_toast_alpha records the opacity
  // before it looks for one, which lets the fade advance and end as usual.
  CoreRig rig(testing::opened_items(testing::named_items(1)));
  rig.core.hud_fonts = testing::pinned_hud_fonts();
  const Instant t0 = rig.core.frame_time;
  rig.core.show_toast("Pinned for compare", ToastIcon::Pinned);
  ASSERT_TRUE(rig.core.toast);
  EXPECT_TRUE(rig.core.fade_toast(t0 + 1140ms));
  EXPECT_NEAR(rig.core.toast->alpha, 0.5f, 1e-3);
  EXPECT_FALSE(rig.core.fade_toast(t0 + 1330ms));
}

}  // namespace
}  // namespace rk::app
