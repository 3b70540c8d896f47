// The sheet: its gradients, the blending of tiles (clipped at the edges, never wrapped) and the
// checked PNG writing with its texts.
#include "rk-app/shots/sheet_image.h"

#include <gtest/gtest.h>

#include <fstream>

#include "rk-app/shots/shot_test_support.h"

namespace rk::app {
namespace {

using rk::hud::pack_rgba;

// Copies one pixel as red, green, blue, alpha, so a whole pixel is compared at once. The position
// must lie inside the sheet.
std::array<std::uint8_t, 4> at(const SheetImage& s, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &s.pixels[(std::size_t{y} * s.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Sides of 4 make each t a multiple of 1/4, which a float holds exactly, so the expected bytes
// need no tolerance.
TEST(GradientBackdrop, RunsFromStartTowardEndOpaque) {
  const SheetImage down =
      gradient_backdrop(4, 4, pack_rgba(0, 100, 200), pack_rgba(200, 100, 0), false);
  // Column 3 of the first row still has the start colour: x plays no part unless the gradient is
  // diagonal.
  EXPECT_EQ(at(down, 3, 0), (std::array<std::uint8_t, 4>{0, 100, 200, 255}));
  // t = 2/4 puts red and blue both at 100, while green has equal ends and stays put.
  EXPECT_EQ(at(down, 0, 2), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
  EXPECT_EQ(at(down, 2, 3), (std::array<std::uint8_t, 4>{150, 100, 50, 255})) << "t = 3/4";
  // Diagonal: the mean of both fractions; a half rounds away from zero.
  const SheetImage diagonal =
      gradient_backdrop(4, 4, pack_rgba(0, 0, 0), pack_rgba(1, 3, 255), true);
  // A quarter of 1, 3 and 255 is 0.25, 0.75 and 63.75, which round to 0, 1 and 64.
  EXPECT_EQ(at(diagonal, 1, 1), (std::array<std::uint8_t, 4>{0, 1, 64, 255})) << "t = 1/4";
  // The halves are 0.5, 1.5 and 127.5. Rounding half to even would turn the first into 0 instead
  // of 1.
  EXPECT_EQ(at(diagonal, 2, 2), (std::array<std::uint8_t, 4>{1, 2, 128, 255})) << "t = 1/2";
}

TEST(BlendTile, MixesByAlphaKeepsTheSheetAlphaAndClipsAtTheEdges) {
  // Equal ends give a flat grey, so any other colour comes from a tile.
  SheetImage sheet =
      gradient_backdrop(4, 3, pack_rgba(100, 100, 100), pack_rgba(100, 100, 100), false);
  sheet.pixels[3] = 7;  // the sheet's own alpha is left alone
  rk::hud::HudBitmap tile = rk::hud::HudBitmap::transparent(3, 2);
  // Red and alpha alone are set. Green and blue stay 0 and pull the sheet down: 100 x 127/255 =
  // 49.8, stored as 50.
  for (std::size_t i = 0; i < tile.pixels.size(); i += 4) {
    tile.pixels[i] = 200;
    tile.pixels[i + 3] = 128;
  }
  // Index 7 is the alpha of tile pixel (1, 0), which lands on sheet column 0 when the tile sits at
  // x = -1.
  tile.pixels[4 + 3] = 0;          // a transparent pixel changes nothing
  blend_tile(sheet, tile, -1, 0);  // hangs over the left edge
  EXPECT_EQ(at(sheet, 0, 0), (std::array<std::uint8_t, 4>{100, 100, 100, 7}))
      << "the tile's transparent pixel landed here";
  // 100 x (1 - 128/255) + 200 x 128/255 = 150.2
  EXPECT_EQ(at(sheet, 1, 0), (std::array<std::uint8_t, 4>{150, 50, 50, 255}));
  // Three columns starting at -1 cover sheet columns 0 and 1 only.
  EXPECT_EQ(at(sheet, 2, 0), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
  // Tile pixel (0, 1) falls at column -1 of row 1; taken as a plain index, 4 - 1 = 3, it would hit
  // this pixel.
  EXPECT_EQ(at(sheet, 3, 0), (std::array<std::uint8_t, 4>{100, 100, 100, 255}))
      << "the clipped column does not wrap to the row's end";

  const SheetImage before = sheet;
  blend_tile(sheet, tile, 3, 2);  // only its top-left pixel lands
  // The first tile covered rows 0 and 1, so row 2 was still grey and gives the same mix as before.
  EXPECT_EQ(at(sheet, 3, 2), (std::array<std::uint8_t, 4>{150, 50, 50, 255}));
  EXPECT_EQ(at(sheet, 0, 0), at(before, 0, 0));
  // None of these three reaches a pixel: an empty bitmap, a tile starting just past the
  // bottom-right corner, and one whose last pixel falls at (-1, -1).
  blend_tile(sheet, rk::hud::HudBitmap{}, 0, 0);
  blend_tile(sheet, tile, 4, 3);
  blend_tile(sheet, tile, -3, -2);
  EXPECT_EQ(sheet.pixels.size(), before.pixels.size());
}

TEST(WriteSheetPng, RefusesBadSizesAndNamesAFailedWrite) {
  const test::ScratchFolder scratch("shots");
  EXPECT_EQ(write_sheet_png(SheetImage{}, scratch / "zero.png").error(), "invalid sheet size");
  SheetImage short_buffer = gradient_backdrop(2, 2, 0, 0, false);
  // A 2 x 2 picture needs 16 bytes; this leaves 15.
  short_buffer.pixels.pop_back();
  EXPECT_EQ(write_sheet_png(short_buffer, scratch / "short.png").error(), "could not build pixmap");
  EXPECT_FALSE(std::filesystem::exists(scratch / "zero.png"));

  const auto missing = scratch / "no-such-folder" / "x.png";
  EXPECT_EQ(write_sheet_png(short_buffer, missing).error(), "could not build pixmap")
      << "the picture is checked before anything is written";
  const SheetImage sheet =
      gradient_backdrop(3, 2, pack_rgba(10, 20, 30), pack_rgba(40, 50, 60), false);
  EXPECT_EQ(write_sheet_png(sheet, missing).error(),
            "writing " + missing.string() + ": No such file or directory (os error 2)");
  // An empty path leaves nothing between "writing " and the colon.
  EXPECT_EQ(write_sheet_png(sheet, "").error(), "writing : No such file or directory (os error 2)");
}

TEST(WriteSheetPng, ReplacesAFileWithThePicture) {
  const test::ScratchFolder scratch("shots");
  const auto path = scratch / "sheet.png";
  // The temporary stream closes at the end of this statement, so the old file is complete before
  // it is replaced.
  std::ofstream(path) << "old";
  const SheetImage sheet =
      gradient_backdrop(3, 2, pack_rgba(10, 20, 30), pack_rgba(40, 50, 60), false);
  ASSERT_TRUE(write_sheet_png(sheet, path));
  const auto read = rk::ui::test::read_png(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 3u);
  EXPECT_EQ(read->height, 2u);
  // PNG is lossless, so the bytes must come back unchanged.
  EXPECT_EQ(read->rgba, sheet.pixels);
  EXPECT_FALSE(std::filesystem::exists(scratch / "sheet.png.tmp"));
}

TEST(EncodeCheckedPng, UsesTheCallersSizeText) {
  // The empty buffer matches 0 x 5 x 4 bytes, so it is the zero side that is refused.
  EXPECT_EQ(encode_checked_png({}, 0, 5, "invalid size").error(), "invalid size");
  const std::vector<std::uint8_t> one(4, 0);
  // This width is 2^29, one above the widest accepted.
  EXPECT_EQ(encode_checked_png(one, 536'870'912, 1, "invalid size").error(),
            "could not build pixmap");
  EXPECT_TRUE(encode_checked_png(one, 1, 1, "invalid size"));
}

}  // namespace
}  // namespace rk::app
