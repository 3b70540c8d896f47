// The toast as a dialog window shows it, without a window: when following the core's toast asks
// for a frame, the pill it draws for the window's scale and width, and where the GUI pass puts
// it (whole pixels, at any scale) with the toast's opacity.
#include "rk-app/dialogs/dialog_toast.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-ui/colour.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app {
namespace {

using Clock = std::chrono::steady_clock;

Toast core_toast(std::string text, ToastIcon icon, Clock::time_point shown_at, float alpha) {
  return Toast{.text = std::move(text), .icon = icon, .shown_at = shown_at, .alpha = alpha};
}

TEST(DialogToast, FollowingTheToastAsksForAFrameOnlyWhenWhatItShowsChanged) {
  const rk::hud::HudFonts fonts = testing::pinned_hud_fonts();
  rk::ui::TextureRegistry textures;
  const auto t0 = Clock::now();
  const Toast saved = core_toast("Can't save settings: Permission denied", ToastIcon::None, t0, 1);
  Toast fading = saved;
  fading.alpha = 0.5f;
  const Toast again = core_toast(saved.text, ToastIcon::None, t0 + std::chrono::seconds(1), 1);
  const Toast icon_only = core_toast("", ToastIcon::Muted, t0, 1);

  const struct {
    const char* what;
    const Toast* toast;
    std::uint32_t width;
    bool frame;         // a frame is asked for
    bool picture;       // a pill is shown afterwards
    bool same_picture;  // ... the one of the step before
  } steps[] = {
      {"nothing to show", nullptr, 560, false, false, false},
      {"a toast came", &saved, 560, true, true, false},
      {"nothing changed", &saved, 560, false, true, true},
      {"it fades", &fading, 560, true, true, true},
      {"the window narrowed", &fading, 200, true, true, false},
      {"the same text shown again", &again, 200, true, true, false},
      {"an icon alone", &icon_only, 200, true, true, false},
      {"it ended", nullptr, 200, true, false, false},
      {"still nothing", nullptr, 200, false, false, false},
  };
  DialogToast shown;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const rk::ui::UiTexture before = shown.picture;
    EXPECT_EQ(follow_toast(shown, step.toast, &fonts, textures, 1.0f, step.width, 660), step.frame);
    ASSERT_EQ(bool(shown.picture), step.picture);
    if (!step.picture) continue;
    EXPECT_EQ(shown.picture == before, step.same_picture);
    EXPECT_EQ(shown.alpha, step.toast->alpha);
    // The pill the main window's drawing gives at the dialog's scale, within its width.
    const std::uint32_t max_width = toast_max_width(Viewport{step.width, 660}, 1.0f);
    const auto pill =
        draw_toast_pill(fonts, step.toast->text, step.toast->icon, kDialogToastScale, max_width);
    ASSERT_TRUE(pill);
    EXPECT_EQ(shown.picture.width(), pill->pixels.width);
    EXPECT_EQ(shown.picture.height(), pill->pixels.height);
    EXPECT_LE(shown.picture.width(), max_width);
  }
  // Without the HUD's fonts nothing is drawn, as in the main window.
  DialogToast unfonted;
  EXPECT_FALSE(follow_toast(unfonted, &saved, nullptr, textures, 1.0f, 560, 660));
  EXPECT_FALSE(unfonted.picture);
}

// The pill's quad in a pass at `ppp` over a 560 x 660 point window whose body ends at 600.
struct Quad {
  ImVec2 min, max;
  ImU32 colour = 0;
};
std::optional<Quad> drawn_quad(const DialogToast& shown, float ppp) {
  rk::ui::test::TestGui gui;
  gui.width = 560;
  gui.height = 660;
  gui.ppp = ppp;
  const rk::ui::FrameOutput out = gui.bare_frame([&] { draw_dialog_toast(shown, 600); });
  for (int l = 0; l < out.draw_data->CmdListsCount; ++l) {
    const ImDrawList* list = out.draw_data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != shown.picture.id() || cmd.ElemCount != 6) continue;
      Quad quad{ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX)};
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawVert& v = list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + i)])];
        quad.min = ImVec2(std::min(quad.min.x, v.pos.x), std::min(quad.min.y, v.pos.y));
        quad.max = ImVec2(std::max(quad.max.x, v.pos.x), std::max(quad.max.y, v.pos.y));
        quad.colour = v.col;
      }
      return quad;
    }
  }
  return std::nullopt;
}

TEST(DialogToast, ThePillIsDrawnTexelForPixelCentredAboveTheBodyAtTheToastsOpacity) {
  const rk::hud::HudFonts fonts = testing::pinned_hud_fonts();
  rk::ui::TextureRegistry textures;
  for (const float ppp : {1.0f, 1.25f, 2.0f}) {
    SCOPED_TRACE(ppp);
    const Toast toast = core_toast("Default viewer set", ToastIcon::None, Clock::now(), 0.4f);
    DialogToast shown;
    const auto width = std::uint32_t(std::lround(560 * ppp));
    const auto height = std::uint32_t(std::lround(660 * ppp));
    ASSERT_TRUE(follow_toast(shown, &toast, &fonts, textures, ppp, width, height));
    const auto quad = drawn_quad(shown, ppp);
    ASSERT_TRUE(quad) << "no quad of the pill's texture";
    const float w = float(shown.picture.width()), h = float(shown.picture.height());
    EXPECT_NEAR((quad->max.x - quad->min.x) * ppp, w, 1e-3);
    EXPECT_NEAR((quad->max.y - quad->min.y) * ppp, h, 1e-3);
    const float left = quad->min.x * ppp, bottom = quad->max.y * ppp;
    EXPECT_NEAR(left, std::round(left), 1e-3) << "on whole pixels";
    EXPECT_LE(std::abs(left + w / 2 - float(width) / 2), 0.5f) << "centred";
    EXPECT_NEAR(bottom, std::round((600 - kDialogToastMargin) * ppp), 1e-3);
    EXPECT_EQ(quad->colour, rk::ui::linear_multiply(rk::ui::kWhite, 0.4f).packed());
  }
  // Fully faded, nothing is drawn.
  DialogToast gone;
  const Toast faded = core_toast("Default viewer set", ToastIcon::None, Clock::now(), 0);
  follow_toast(gone, &faded, &fonts, textures, 1, 560, 660);
  EXPECT_FALSE(drawn_quad(gone, 1));
}

}  // namespace
}  // namespace rk::app
