// The HUD gallery on the CPU: where the light sheet goes, the two sheets' shape (1512 wide,
// opaque, one layout in both colour sets, captions in the set's text colour), and which sheets a
// failed write leaves.
#include "rk-app/shots/hud_gallery.h"

#include <gtest/gtest.h>

#include "rk-app/shots/shot_test_support.h"

namespace rk::app {
namespace {

// The palette plays no part here: each case feeds a dark path to light_sheet_path and compares the
// whole returned path, parent folder included.
TEST(LightSheetPath, IsTheStemWithLightBesideTheDarkSheet) {
  // Just the last extension is dropped, so archive.tar.gz keeps archive.tar, and the result ends
  // in .png even when the dark sheet is a .webp. A trailing slash leaves no stem, and the bytes ff
  // fe are not valid UTF-8, so both take the fixed name inside out/.
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {"hud-gallery.png", "hud-gallery-light.png"},
      {"out/x.png", "out/x-light.png"},
      {"/tmp/some folder/sheet.webp", "/tmp/some folder/sheet-light.png"},
      {"out/sheet", "out/sheet-light.png"},
      {"out/archive.tar.gz", "out/archive.tar-light.png"},
      {"out/", "out/hud-gallery-light.png"},
      {"", "hud-gallery-light.png"},
      {"out/\xff\xfe.png", "out/hud-gallery-light.png"},
  };
  for (const auto& [dark, light] : cases) EXPECT_EQ(light_sheet_path(dark), light) << dark;
}

// Looks at alpha alone, the fourth byte of each RGBA pixel. An empty buffer passes, so the size
// has to be checked separately.
bool opaque(const SheetImage& sheet) {
  for (std::size_t i = 3; i < sheet.pixels.size(); i += 4)
    if (sheet.pixels[i] != 255) return false;
  return true;
}

TEST(HudGallery, BothSheetsShareOneLayout) {
  rk::hud::HudFonts fonts = test::pinned_hud_fonts();
  const SheetImage dark = build_hud_gallery(fonts);
  // The palette is the one thing changed between the two builds, so equal heights mean that the
  // layout does not depend on the colours.
  fonts.palette = rk::hud::HudPalette::light();
  const SheetImage light = build_hud_gallery(fonts);
  EXPECT_EQ(dark.width, 1512u);
  EXPECT_EQ(light.width, 1512u);
  EXPECT_EQ(dark.height, light.height);
  EXPECT_GT(dark.height, 720u + 400u) << "tile rows above the composite";
  EXPECT_TRUE(opaque(dark));
  EXPECT_TRUE(opaque(light));
  // Without this a palette that was ignored would still pass, since two identical sheets share
  // size and opacity.
  EXPECT_NE(dark.pixels, light.pixels);
}

TEST(HudGallery, CaptionsTakeTheSetsTextColourOverTransparency) {
  rk::hud::HudFonts fonts = test::pinned_hud_fonts();
  // Returns the RGBA of the pixel with the highest alpha, the first one on a tie. Glyph edges are
  // only partly covered, so the strongest pixel is where the text colour shows best. The bitmap
  // needs at least one pixel.
  const auto strongest = [](const rk::hud::HudBitmap& b) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < b.pixels.size(); i += 4)
      if (b.pixels[i + 3] > b.pixels[best + 3]) best = i;
    return std::array<std::uint8_t, 4>{b.pixels[best], b.pixels[best + 1], b.pixels[best + 2],
                                       b.pixels[best + 3]};
  };
  const rk::hud::HudBitmap on_dark = gallery_label(fonts, "Components", 34);
  EXPECT_GT(on_dark.width, 100u);
  EXPECT_EQ(on_dark.pixels[3], 0) << "the corner is transparent: no pill behind the text";
  // Index 0 is red: near white in the dark set, and at most 5, near black, in the light set below.
  EXPECT_GE(strongest(on_dark)[0], 250);
  fonts.palette = rk::hud::HudPalette::light();
  EXPECT_LE(strongest(gallery_label(fonts, "Components", 34))[0], 5);
  const rk::hud::HudBitmap nothing = gallery_label(fonts, "", 34);
  EXPECT_EQ(nothing.width, 1u);
  EXPECT_EQ(nothing.height, 1u);
}

TEST(HudGallery, TheMockTreeHasElevenRowsAndOneCurrent) {
  const auto rows = gallery_tree_rows();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_TRUE(rows[0].parent);
  EXPECT_TRUE(rows[2].ellipsis);
  EXPECT_TRUE(rows[6].current && rows[6].expanded);
  EXPECT_EQ(rows[5].label, "Day 2 \u2014 Mountains");
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.current; }), 1);
  // The windowed tile is shorter than the whole tree.
  const rk::hud::HudFonts fonts = test::pinned_hud_fonts();
  // The same tree and padding under two height limits, so the limit alone can make the second tile
  // shorter.
  const auto whole = gallery_tree_tile(fonts, 14, 720, false, false);
  const auto windowed = gallery_tree_tile(fonts, 14, 300, false, false);
  ASSERT_TRUE(whole && windowed);
  EXPECT_LE(windowed->height, 300u);
  EXPECT_LT(windowed->height, whole->height);
}

TEST(HudGallery, WritesTheDarkSheetThenTheLightOneBesideIt) {
  const test::ScratchFolder scratch("shots");
  rk::hud::HudFonts fonts = test::pinned_hud_fonts();
  ASSERT_TRUE(write_hud_gallery(fonts, scratch / "sheet.webp"));
  EXPECT_TRUE(std::filesystem::exists(scratch / "sheet.webp"));
  EXPECT_TRUE(std::filesystem::exists(scratch / "sheet-light.png"));

  // A dark sheet that cannot be written stops the mode before the light one.
  fonts = test::pinned_hud_fonts();
  // The parent folder does not exist, so opening the file fails with error 2. The check after it
  // shows that the writer does not create folders on the way.
  const auto missing = scratch / "missing" / "g.png";
  EXPECT_EQ(write_hud_gallery(fonts, missing).error(),
            "writing " + missing.string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));

  // A light sheet that cannot be written leaves the dark one in place.
  std::filesystem::create_directories(scratch / "busy-light.png" / "inside");
  // A folder with another folder inside now occupies the light sheet's path, so a file cannot take
  // its place. The fonts are loaded again because a completed run leaves them in the light set.
  fonts = test::pinned_hud_fonts();
  const auto failed = write_hud_gallery(fonts, scratch / "busy.png");
  ASSERT_FALSE(failed);
  // Just the start of the message is compared, since the reason after it depends on how the system
  // refuses the write.
  EXPECT_TRUE(failed.error().starts_with("writing " + (scratch / "busy-light.png").string() + ": "))
      << failed.error();
  EXPECT_TRUE(std::filesystem::exists(scratch / "busy.png"));
}

}  // namespace
}  // namespace rk::app
