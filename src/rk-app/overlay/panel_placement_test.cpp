// Where the panels sit: offsets below the toolbar band, the floors of their heights, the media
// pill's allowances, the card colours by opacity, and the door card's width and art.
#include "rk-app/overlay/panel_placement.h"

#include <gtest/gtest.h>

#include "rk-app/overlay/door_card.h"

namespace rk::app {
namespace {

const ImRect kScreen(0, 0, 1280, 800);

TEST(PanelPlacement, PanelsSitBelowTheToolbarBand) {
  EXPECT_EQ(left_panel_offset(0).x, 24);
  EXPECT_EQ(left_panel_offset(0).y, 24);
  EXPECT_EQ(left_panel_offset(44).y, 68);
  EXPECT_EQ(right_panel_offset(44).x, -24);
  EXPECT_EQ(right_panel_offset(44).y, 68);
}

// On the tiny screen the sums give 150 - 48 - 44 = 58 and 150 - 16 = 134, so both floors apply,
// although they are taller than the screen itself.
TEST(PanelPlacement, HeightsKeepTheirFloors) {
  const ImRect tiny(0, 0, 300, 150);
  EXPECT_EQ(side_panel_max_height(tiny, 44, 0), 200);
  EXPECT_EQ(help_max_height(tiny, 0), 220);
  EXPECT_EQ(side_panel_max_height(kScreen, 44, 0), 800 - 48 - 44);
  EXPECT_EQ(side_panel_max_height(kScreen, 0, 0), 800 - 48);
  EXPECT_EQ(help_max_height(kScreen, 0), 800 - 16);
}

// The folders take 24..304 and the inspector 896..1256. The left pill covers 24..324 and the right
// one 976..1276, so each reaches one panel and costs it 40 + 24 = 64.
TEST(PanelPlacement, TheMediaPillShortensOnlyThePanelsItReaches) {
  const float h = 40;
  const PillRect left{24, 800 - 24 - h, 300, h};
  const PillRect right{1280 - 24 - 300, 800 - 24 - h, 300, h};
  const PillRect centred{640 - 150, 800 - 24 - h, 300, h};
  EXPECT_EQ(folders_allowance(kScreen, 280, left), h + 24);
  EXPECT_EQ(inspector_allowance(kScreen, 360, left), 0);
  EXPECT_EQ(folders_allowance(kScreen, 280, right), 0);
  EXPECT_EQ(inspector_allowance(kScreen, 360, right), h + 24);
  const HelpSpan middle = help_span(kScreen, std::nullopt, std::nullopt);
  EXPECT_EQ(help_allowance(middle, centred), h + 24);
  // The pill's right edge with its gap is 330, short of the help's left edge at 380.
  EXPECT_EQ(help_allowance(middle, left), 0) << "the left pill ends before the middle 520";
  EXPECT_EQ(folders_allowance(kScreen, 280, std::nullopt), 0);
  EXPECT_EQ(side_panel_max_height(kScreen, 44, folders_allowance(kScreen, 280, left)),
            800 - 48 - 44 - 64);
}

// The help stays centred while it clears the side panels; beside them it moves to the band
// between them and narrows to it, and where even that is too narrow it stays centred.
TEST(PanelPlacement, TheHelpKeepsClearOfTheSidePanelsShownWithIt) {
  struct Case {
    const char* what;
    float screen_width;
    std::optional<float> left_card_right, right_card_left;
    float left, width;
  };
  // Each card edge moves in by the clearance of 12 to give the band. "Clear of both" sits exactly
  // on the limit: 912 - 12 = 900, where the centred columns end. At 1200 the band 316..804 is 488
  // wide, so the help narrows to it. At 800 the right side has no card and the band ends 12 short
  // of the screen's edge, at 788. At 900 the band 316..668 is only 352, below the minimum of 400,
  // so the centred columns return.
  const Case cases[] = {
      {"alone", 1280, std::nullopt, std::nullopt, 380, 520},
      {"clear of both", 1280, 304, 912, 380, 520},
      {"a wide inspector", 1280, 304, 880, 316 + (552 - 520) / 2.0f, 520},
      {"the panels shot's scene", 1200, 304, 816, 316, 488},
      {"a narrow window beside the folders", 800, 304, std::nullopt, 316, 472},
      {"no room between", 900, 304, 680, 190, 520},
  };
  for (const Case& c : cases) {
    const HelpSpan span =
        help_span(ImRect(0, 0, c.screen_width, 700), c.left_card_right, c.right_card_left);
    EXPECT_FLOAT_EQ(span.left, c.left) << c.what;
    EXPECT_FLOAT_EQ(span.width, c.width) << c.what;
  }
}

TEST(PanelPlacement, CardColoursFollowPanelAlphaAndOpacity) {
  EXPECT_EQ(panel_fill(true, 255), ui::Colour::hex(0x333333));
  EXPECT_EQ(panel_fill(false, 255), ui::Colour::hex(0xF8F8F8));
  // Premultiplying by alpha 0 clears the grey as well, so the result equals full transparency and
  // not just a grey with no alpha.
  EXPECT_EQ(panel_fill(true, 0), ui::kTransparent);
  EXPECT_EQ(panel_border(false), (ui::Colour{0, 0, 0, 28}));
  EXPECT_EQ(panel_border(true).a, 28);
  // Both products end in .5 once the rounding half is added (14.5 and 35.5), so these also pin the
  // truncation.
  EXPECT_EQ(scale_colour(panel_border(false), 0.5f).a, 14);
  EXPECT_EQ(scale_colour(ui::Colour{0, 0, 0, 70}, 0.5f).a, 35);
}

TEST(DoorCardLayout, WidthFollowsTheTextsWithin216And340) {
  const float row = 15;
  EXPECT_EQ(door_card_layout(60, 80, row, kScreen, 44, std::nullopt, 1).card_width, 216);
  EXPECT_EQ(door_card_layout(900, 80, row, kScreen, 44, std::nullopt, 1).card_width, 340);
  // The only width here between the limits: 250 + 32 = 282. The others are held at 216 or 340.
  EXPECT_EQ(door_card_layout(250, 80, row, kScreen, 44, std::nullopt, 1).card_width, 282);
  // A screen narrower than 264 still gets 216.
  EXPECT_EQ(door_card_layout(900, 80, row, ImRect(0, 0, 200, 600), 44, std::nullopt, 1).card_width,
            216);
}

TEST(DoorCardLayout, ArtIsCappedAt162AndShrinksWithTheHeight) {
  const float row = 15;
  const auto art = std::pair<std::uint32_t, std::uint32_t>(1024, 1024);
  const DoorCardLayout big = door_card_layout(60, 80, row, kScreen, 44, art, 2);
  EXPECT_TRUE(big.show_art);
  EXPECT_EQ(big.art_size.x, 162);
  EXPECT_EQ(big.art_size.y, 162);
  // 15 + 113 for the texts, then the art and 12 more: 302. Without art both of the last two go, as
  // the tiny case below expects.
  EXPECT_EQ(big.card_height, row + 113 + 162 + 12);

  // 400 high with the toolbar: AH = 308, the art (308 - E - 12) x aspect, capped at 162.
  const DoorCardLayout at400 = door_card_layout(60, 80, row, ImRect(0, 0, 800, 400), 44, art, 2);
  // 400 - 44 - 48 = 308, which leaves 308 - 128 - 12 = 168 for the art, still above the cap.
  EXPECT_EQ(at400.max_height, 308);
  EXPECT_EQ(at400.art_size.x, 162);
  const DoorCardLayout low = door_card_layout(60, 80, row, ImRect(0, 0, 800, 350), 44, art, 2);
  EXPECT_EQ(low.max_height, 258);
  // Here the height decides: 258 - 128 - 12 = 118.
  EXPECT_FLOAT_EQ(low.art_size.x, 258 - (row + 113) - 12);

  // 250 - 44 - 48 = 158 would leave the art 18 points, under the 32 it needs.
  const DoorCardLayout tiny = door_card_layout(60, 80, row, ImRect(0, 0, 800, 250), 44, art, 2);
  EXPECT_FALSE(tiny.show_art) << "below 32 points of width the art goes";
  EXPECT_EQ(tiny.card_height, row + 113);
  // The height left would be 200 - 44 - 48 = 108, so this checks the floor of 120.
  EXPECT_EQ(door_card_layout(60, 80, row, ImRect(0, 0, 800, 200), 44, art, 2).max_height, 120);
}

TEST(DoorCardLayout, CentredBelowTheToolbar) {
  const DoorCardLayout l = door_card_layout(60, 80, 15, kScreen, 44, std::nullopt, 1);
  // Half of the minimum width 216 is 108. Vertically the card is centred between the toolbar's
  // lower edge at 44 and the screen's bottom: 422 - 64 = 358.
  EXPECT_EQ(l.position.x, 640 - 108);
  EXPECT_EQ(l.position.y, (44 + 800) / 2.0f - (15 + 113) / 2.0f);
}

}  // namespace
}  // namespace rk::app
