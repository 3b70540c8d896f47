// The door picture: the embedded art and its trim.

#include "rk-app-core/engine/door_picture.h"

#include <gtest/gtest.h>

#include "rk-decode/decode_entry.h"

namespace rk::app {
namespace {

// A w x h RGBA8 picture, transparent but for the listed (x, y, alpha) pixels.
rk::decode::DecodedImage alpha_picture(std::uint32_t w, std::uint32_t h,
                                       std::initializer_list<std::array<std::uint32_t, 3>> dots) {
  rk::decode::DecodedImage image;
  image.width = image.full_width = w;
  image.height = image.full_height = h;
  image.pixels = rk::decode::PixelBuffer(std::size_t{w} * h * 4, 0);
  image.format_label = "WebP";
  for (const auto& [x, y, alpha] : dots) {
    std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
    // Red and green carry the dot's own column and row, so a crop taken from the wrong place shows
    // up in the colours too, not just in the alpha.
    p[0] = static_cast<std::uint8_t>(x);
    p[1] = static_cast<std::uint8_t>(y);
    p[3] = static_cast<std::uint8_t>(alpha);
  }
  return image;
}

TEST(DoorPicture, TheEmbeddedArtDecodesWithAlphaAndIsTrimmedOnce) {
  const auto bytes = door_webp_bytes();
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // Bytes 4 to 7 hold the RIFF chunk size and are skipped. VP8X is the extended WebP header, the
  // one that can announce an alpha channel.
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WEBPVP8X");
  auto full = rk::decode::decode_image(kDoorPictureName, bytes, std::nullopt, false);
  ASSERT_TRUE(full.has_value()) << full.error().text();
  EXPECT_EQ(full->width, 1024u);
  EXPECT_EQ(full->height, 1024u);
  // Index 3 is the alpha byte of the top left pixel.
  EXPECT_EQ(full->pixels[3], 0) << "its corner is transparent";

  const auto& door = door_picture();
  ASSERT_TRUE(door.has_value());
  EXPECT_LT(door->width, 1024u) << "the transparent margin is trimmed";
  EXPECT_LT(door->height, 1024u);
  EXPECT_EQ(door->full_width, door->width);
  EXPECT_EQ(door->pixels.size(), std::size_t{door->width} * door->height * 4);
  EXPECT_EQ(&door_picture(), &door) << "decoded once, the same picture afterwards";
}

TEST(DoorPicture, TheTrim) {
  struct Case {
    const char* what;
    rk::decode::DecodedImage image;
    std::uint32_t left, top, width, height;  // the crop, in the source's pixels
  };
  // Alpha 3 in the first case is one below the visible limit. In the third the visible box spans
  // columns 2..6 on row 4, so the centre is 4, the reach 2 and the crop 5 x 1. In the last the
  // crop works out as 0..2 both ways, the whole picture. The array is not const because each image
  // is moved out of its case.
  Case cases[] = {
      {"nothing visible: kept whole", alpha_picture(6, 4, {{1, 1, 3}}), 0, 0, 6, 4},
      // Solid 2..3 x 2..3, a faint dot at (7, 2): centred on the solid block, 4 on each side.
      {"centred on the solid part",
       alpha_picture(10, 10, {{2, 2, 255}, {3, 2, 255}, {2, 3, 255}, {3, 3, 255}, {7, 2, 10}}), 0,
       2, 8, 2},
      // Nothing solid: the visible box is the centre; an odd span has one centre pixel.
      {"no solid pixel", alpha_picture(9, 9, {{2, 4, 50}, {6, 4, 50}}), 2, 4, 5, 1},
      {"covers it all: kept", alpha_picture(3, 3, {{0, 0, 255}, {2, 2, 255}}), 0, 0, 3, 3},
  };
  for (Case& c : cases) {
    // The trim consumes the case's image, so a copy is taken first to compare the pixels with.
    const rk::decode::DecodedImage source = c.image;
    const auto trimmed = trim_door_picture(std::move(c.image));
    // The size checks must stop the test when they fail, because the loops below index the trimmed
    // pixels by the expected size.
    ASSERT_EQ(trimmed.width, c.width) << c.what;
    ASSERT_EQ(trimmed.height, c.height) << c.what;
    EXPECT_EQ(trimmed.full_height, c.height) << c.what;
    EXPECT_EQ(trimmed.format_label, "WebP") << c.what;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::size_t at = (std::size_t{y} * c.width + x) * 4;
        // The source offset adds the crop's origin and uses the source's own row length: in the
        // second case crop pixel (0, 0) is source pixel (0, 2), at byte (2 * 10 + 0) * 4 = 80.
        const std::size_t from = (std::size_t{c.top + y} * source.width + c.left + x) * 4;
        ASSERT_TRUE(std::equal(trimmed.pixels.begin() + at, trimmed.pixels.begin() + at + 4,
                               source.pixels.begin() + from))
            << c.what << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace rk::app
