// The icons: every drawing rasterises, fitted and centred by its extent; textures by pixel size,
// one per size whatever the tint; tones by theme.
#include <gtest/gtest.h>

#include "rk-ui/icon.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/icon_raster.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

// The bounds of an image's solid pixels, inclusive on all sides. They start inside out so that the
// first pixel found sets all four; with no pixel found, left and top stay at UINT32_MAX.
struct Ink {
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  std::size_t pixels = 0;
};

Ink ink_of(const std::vector<std::uint8_t>& rgba, std::uint32_t px) {
  Ink ink;
  for (std::uint32_t y = 0; y < px; ++y) {
    for (std::uint32_t x = 0; x < px; ++x) {
      const std::uint8_t* p = rgba.data() + (std::size_t(y) * px + x) * 4;
      // Pixels under half coverage are passed over, so faint antialiased edges do not widen the
      // bounds.
      if (p[3] < 128) continue;
      EXPECT_EQ(p[0], p[3]);  // white, premultiplied
      ++ink.pixels;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// Casts each index below kIconCount to an icon, so the count has to match the enumeration. Of 4096
// pixels more than 409 and fewer than 3686 must be solid, which rules out both a near-blank
// drawing and a filled square.
TEST(Icons, EveryIconDrawsSomethingWithinItsSquare) {
  for (std::size_t i = 0; i < kIconCount; ++i) {
    const Icon icon = Icon(i);
    SCOPED_TRACE(icon_name(icon));
    // Without this word the recolouring to white would have nothing to replace.
    EXPECT_NE(icon_svg(icon).find("currentColor"), std::string_view::npos);
    const Ink ink = ink_of(rasterise_icon_svg(icon_svg(icon), 64), 64);
    EXPECT_GT(ink.pixels, 64u * 64u / 10u);
    EXPECT_LT(ink.pixels, 64u * 64u * 9u / 10u);
  }
}

TEST(Icons, WideIconsFillTheWidthAndTallOnesTheHeightCentred) {
  // LivePhoto's 1750 x 1748 box: its dots reach the left and right edges.
  const Ink live = ink_of(rasterise_icon_svg(icon_svg(Icon::LivePhoto), 96), 96);
  EXPECT_LE(live.left, 1u);
  EXPECT_GE(live.right, 94u);
  // A 384 x 512 icon (Pause: two full-height bars) fills the height, centred left to right.
  const Ink pause = ink_of(rasterise_icon_svg(icon_svg(Icon::Pause), 96), 96);
  // The bounds leave a few pixels of room for the drawing's own margins. At 96 pixels a 384 x 512
  // box scales by 0.1875 to 72 wide, leaving 12 empty columns on each side, hence a left edge
  // beyond 10; the middle of columns 0 to 95 is 47.5.
  EXPECT_LE(pause.top, 7u);
  EXPECT_GE(pause.bottom, 88u);
  EXPECT_NEAR(double(pause.left + pause.right) / 2.0, 47.5, 1.0);
  EXPECT_GT(pause.left, 10u);
}

TEST(Icons, WhatOverflowsTheViewBoxIsNotCut) {
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)"
      R"(<path fill="currentColor" d="M-100 0H100V100H-100Z"/></svg>)";
  // The extent is 200 x 100: the square shows the whole shape, centred, half the height.
  const Ink ink = ink_of(rasterise_icon_svg(svg, 40), 40);
  // The scale is 40 / 200 = 0.2, so the shape is 40 columns by 20 rows, and the 20 rows left over
  // split into 10 above and 10 below: rows 10 to 29.
  EXPECT_EQ(ink.left, 0u);
  EXPECT_EQ(ink.right, 39u);
  EXPECT_EQ(ink.top, 10u);
  EXPECT_EQ(ink.bottom, 29u);
}

// The last document is well formed but has no area. In each case the buffer must still have its
// full size, since callers upload it as px x px.
TEST(Icons, ADocumentThatDoesNotParseIsBlank) {
  for (const char* svg : {"", "<svg", "not svg at all",
                          R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"/>)"}) {
    const auto rgba = rasterise_icon_svg(svg, 8);
    ASSERT_EQ(rgba.size(), 8u * 8u * 4u);
    EXPECT_EQ(std::count(rgba.begin(), rgba.end(), 0), std::ptrdiff_t(rgba.size())) << svg;
  }
}

TEST(Icons, PixelSizesRoundHalvesUpAndAreAtLeastOne) {
  // 15 x 1.5 is 22.5, a half that goes up to 23.
  EXPECT_EQ(icon_pixels(15, 1.5f), 23u);
  EXPECT_EQ(icon_pixels(16, 1.0f), 16u);
  EXPECT_EQ(icon_pixels(0, 2.0f), 1u);
  EXPECT_EQ(icon_pixels(std::numeric_limits<float>::quiet_NaN(), 1.0f), 1u);
  EXPECT_EQ(icon_pixels(-3, 1.0f), 1u);
}

// At 1.5 pixels per point the two 15-point icons share the 23-pixel texture although their tints
// differ, the 10 x 20 rectangle takes its larger side and needs 30 pixels, and the empty one needs
// 1. That makes three textures for four icons.
TEST(Icons, OneTexturePerIconAndSizeWhateverTheTint) {
  test::TestGui gui;
  gui.ppp = 1.5f;
  std::vector<ImDrawVert> quad;
  gui.bare_frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    paint_icon(list, ImRect(0, 0, 15, 15), Icon::Folder, kWhite);
    paint_icon(list, ImRect(20, 0, 35, 15), Icon::Folder, kBrandAccent);
    paint_icon(list, ImRect(40, 0, 50, 20), Icon::Folder, kWhite, true);  // 20 points: another size
    paint_icon(list, ImRect(60, 0, 60, 0), Icon::Folder, kWhite);         // 0 points: 1 pixel
    // An image adds four vertices, so the last eight belong to the third and fourth icons, and the
    // first four of those are the mirrored one. They are copied while the frame is still open.
    quad.assign(list->VtxBuffer.end() - 8, list->VtxBuffer.end() - 4);
  });
  EXPECT_EQ(gui.ui.textures().count_named("rk_ui_icon"), 3u);
  EXPECT_EQ(icon_texture(gui.ui, Icon::Folder, 23).width(), 23u);
  EXPECT_EQ(icon_texture(gui.ui, Icon::Folder, 30).width(), 30u);
  EXPECT_EQ(icon_texture(gui.ui, Icon::Folder, 1).width(), 1u);
  // The three lookups above found what the painting had stored; another size would have raised the
  // count.
  EXPECT_EQ(gui.ui.textures().count_named("rk_ui_icon"), 3u);
  // The mirrored 20-point one: 30 pixels, drawn 20 points wide, u running from 1 to 0.
  const ImDrawVert& top_left = quad[0];
  EXPECT_FLOAT_EQ(top_left.pos.x, 40.0f);
  // Vertices run clockwise from the top left, so index 2 is the bottom right corner.
  EXPECT_FLOAT_EQ(quad[2].pos.x - top_left.pos.x, 20.0f);
  EXPECT_FLOAT_EQ(top_left.uv.x, 1.0f);
  EXPECT_FLOAT_EQ(quad[2].uv.x, 0.0f);
}

TEST(Icons, ASquareFromTheLargerSideSnapsToThePixelGrid) {
  test::TestGui gui;
  gui.ppp = 1.5f;
  ImDrawVert first{}, third{};
  gui.bare_frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    paint_icon(list, ImRect(10.2f, 3.5f, 20.2f, 18.5f), Icon::Play, kWhite);  // 10 x 15
    // Four from the end is the quad's top left vertex, two from the end its bottom right.
    first = list->VtxBuffer[list->VtxBuffer.Size - 4];
    third = list->VtxBuffer[list->VtxBuffer.Size - 2];
  });
  // Left 10.2 x 1.5 = 15.3 pixels -> 15 -> 10 points; top 5.25 -> 5 -> 3.333 points.
  EXPECT_FLOAT_EQ(first.pos.x, 10.0f);
  EXPECT_NEAR(first.pos.y, 5.0f / 1.5f, 1e-5);
  // A square of round(15 x 1.5) = 23 pixels.
  EXPECT_NEAR(third.pos.x - first.pos.x, 23.0f / 1.5f, 1e-5);
  EXPECT_NEAR(third.pos.y - first.pos.y, 23.0f / 1.5f, 1e-5);
}

// Caution and Success are checked in both themes because each has its own colour there; Weak and
// Danger are compared with the palette's own fields.
TEST(Icons, TonesByTheme) {
  EXPECT_EQ(icon_tone_colour(palette(false), IconTone::Caution), Colour::hex(0xF0A500));
  EXPECT_EQ(icon_tone_colour(palette(true), IconTone::Caution), Colour::hex(0xFFD23F));
  EXPECT_EQ(icon_tone_colour(palette(true), IconTone::Success), Colour::hex(0x4EC77A));
  EXPECT_EQ(icon_tone_colour(palette(false), IconTone::Success), Colour::hex(0x2F9E54));
  EXPECT_EQ(icon_tone_colour(palette(true), IconTone::Weak), palette(true).text_weak);
  EXPECT_EQ(icon_tone_colour(palette(false), IconTone::Danger), palette(false).danger);
}

TEST(Icons, AnIconImageIsItsSizeInPointsTintedByTone) {
  test::TestGui gui(false);
  Response r{};
  ImU32 tint = 0;
  gui.frame([&] {
    r = icon_image(palette(false), Icon::Warning, 15, IconTone::Caution);
    // The image is the last thing drawn in the window so far, so the last vertex carries its tint.
    // The tint passes through floats on its way into the image widget, and the comparison below
    // shows that it comes back unchanged.
    tint = ImGui::GetWindowDrawList()->VtxBuffer.back().col;
  });
  EXPECT_EQ(r.rect.GetWidth(), 15.0f);
  EXPECT_EQ(Colour::from_packed(tint), Colour::hex(0xF0A500));
}

}  // namespace
}  // namespace rk::ui
