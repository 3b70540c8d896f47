/*
 * Checks the path from stored pixels to a DecodedImage: orientation, fitting into a box, and the
 * two joined by the builder. The orientation tests rely on images whose pixels hold their own
 * coordinates, so an output pixel tells where it came from. The sizing tests compare only
 * dimensions and buffers, not the resampled colours.
 */
#include "rk-decode/decoded_image.h"

#include <gtest/gtest.h>

#include <random>

#include "rk-decode/fit_within.h"
#include "rk-decode/image_build.h"
#include "rk-decode/orientation.h"

namespace rk::decode {
namespace {

// A W x H image whose pixel (x, y) is (x, y, 7, 255).
PixelBuffer coordinates(std::uint32_t w, std::uint32_t h) {
  PixelBuffer px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(y * w + x) * 4];
      // Coordinates are cut to 8 bits, so column 300 would store 44. Tests that read them back
      // must keep both sides within 256; the larger images here are checked for size only.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  }
  return px;
}

TEST(OrientRgba, EveryOrientationTakesItsSourcePixel) {
  constexpr std::uint32_t W = 3, H = 2;
  struct Case {
    std::uint32_t orientation;
    // Source (column, row) of output (x, y).
    std::pair<std::uint32_t, std::uint32_t> (*source)(std::uint32_t x, std::uint32_t y);
  };
  // Each function maps an output position back to its source. For orientation 6 on the 3 x 2
  // image, output (0, 0) comes from (0, H - 1 - 0) = (0, 1), the bottom-left pixel.
  const Case cases[] = {
      {2,
       [](std::uint32_t x, std::uint32_t y) {
         return std::pair{W - 1 - x, y};
       }},
      {3,
       [](std::uint32_t x, std::uint32_t y) {
         return std::pair{W - 1 - x, H - 1 - y};
       }},
      {4,
       [](std::uint32_t x, std::uint32_t y) {
         return std::pair{x, H - 1 - y};
       }},
      {5,
       [](std::uint32_t x, std::uint32_t y) {
         return std::pair{y, x};
       }},
      {6,
       [](std::uint32_t x, std::uint32_t y) {
         return std::pair{y, H - 1 - x};
       }},
      {7,
       [](std::uint32_t x, std::uint32_t y) {
         return std::pair{W - 1 - y, H - 1 - x};
       }},
      {8,
       [](std::uint32_t x, std::uint32_t y) {
         return std::pair{W - 1 - y, x};
       }},
  };
  const PixelBuffer src = coordinates(W, H);
  for (const auto& c : cases) {
    const auto out = orient_rgba(src, W, H, c.orientation);
    // Orientations 5 to 8 exchange rows and columns, so the 3 x 2 source comes out 2 x 3.
    const bool swaps = c.orientation >= 5;
    ASSERT_EQ(out.width, swaps ? H : W) << c.orientation;
    ASSERT_EQ(out.height, swaps ? W : H) << c.orientation;
    for (std::uint32_t y = 0; y < out.height; ++y) {
      for (std::uint32_t x = 0; x < out.width; ++x) {
        const auto [sx, sy] = c.source(x, y);
        // Red holds the source column and green the source row, so these two bytes identify the
        // pixel that was taken.
        EXPECT_EQ(out.pixels[(y * out.width + x) * 4 + 0], sx) << c.orientation;
        EXPECT_EQ(out.pixels[(y * out.width + x) * 4 + 1], sy) << c.orientation;
      }
    }
  }
  // Values outside 2..8 must leave both the size and the pixel order as stored.
  for (std::uint32_t other : {0u, 1u, 9u}) {
    const auto out = orient_rgba(src, W, H, other);
    EXPECT_EQ(out.width, W);
    EXPECT_TRUE(std::equal(out.pixels.begin(), out.pixels.end(), src.begin())) << other;
  }
}

TEST(NewDecodedImage, OrientationSixRotatesAndRecordsTheUprightSize) {
  auto image = new_decoded_image(coordinates(3, 2), 3, 2, 6, "PNG", std::nullopt, false);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(image->full_width, 2u);
  EXPECT_EQ(image->full_height, 3u);
  // The top-left output pixel is the source's bottom-left pixel.
  EXPECT_EQ(image->pixels[0], 0);
  // Green is the source row: 1 is the lower of the two rows.
  EXPECT_EQ(image->pixels[1], 1);
  EXPECT_EQ(image->colour, ColourTransform::identity());
  EXPECT_EQ(image->peak, 1.0f);
  EXPECT_EQ(image->tag, 0xFF);
  EXPECT_EQ(image->pixel_format, PixelFormat::Rgba8);
  EXPECT_EQ(image->format_label, "PNG");
}

TEST(NewDecodedImage, RefusesEmptyImagesAndWrongBuffers) {
  // The empty buffer does match 0 x 5 x 4 = 0 bytes, so only the zero-size check can refuse it.
  EXPECT_EQ(new_decoded_image(PixelBuffer{}, 0, 5, 1, "PNG", std::nullopt, false).error().text(),
            "corrupt image: zero-size image");
  // 2 x 2 pixels need 16 bytes, and the message names the 11 it was given.
  EXPECT_EQ(new_decoded_image(PixelBuffer(11), 2, 2, 1, "PNG", std::nullopt, false).error().text(),
            "corrupt image: pixel buffer 11 != 2x2x4");
}

TEST(FitWithin, SizesAndTheReductionBelowOneTenthPercent) {
  struct Case {
    std::uint32_t w, h, box_w, box_h, out_w, out_h;
  };
  // The smaller of the two side ratios decides: 1920 / 4000 = 0.48 and 1080 / 3000 = 0.36 give
  // 0.36, hence 1440 x 1080. A ratio of 0.998 still shrinks the image while 0.999 does not. In the
  // last row 3 x 0.01 rounds to 0 and is raised to 1.
  const Case cases[] = {
      {4000, 3000, 1920, 1080, 1440, 1080},  // scale 0.36
      {4000, 3000, 8000, 8000, 4000, 3000},  // never enlarged
      {1000, 1000, 999, 999, 1000, 1000},    // scale 0.999: unchanged
      {1000, 1000, 998, 998, 998, 998},
      {10000, 10, 100, 100, 100, 1},  // the height rounds to 0 and is raised to 1
      {3, 1000, 1000, 10, 1, 10},
  };
  for (const auto& c : cases) {
    const ImageSize s = fitted_size(c.w, c.h, c.box_w, c.box_h);
    EXPECT_EQ(s, (ImageSize{c.out_w, c.out_h})) << c.w << "x" << c.h << " in " << c.box_w;
  }
  // An unchanged image keeps its very buffer.
  PixelBuffer px = coordinates(100, 100);
  // Noted before the move, since the address is the proof that the pixels were handed through and
  // not copied.
  const std::uint8_t* before = px.data();
  auto same = fit_within(std::move(px), 100, 100, 100, 100);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->pixels.data(), before);
  auto smaller = fit_within(coordinates(100, 100), 100, 100, 50, 50);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->width, 50u);
  EXPECT_EQ(smaller->pixels.size(), 50u * 50u * 4u);
}

TEST(BuildDecodedImage, BoxAppliesToTheUprightImage) {
  // 400 x 200 stored, orientation 6: upright 200 x 400; a 100 x 100 box gives 50 x 100.
  ImageBuild build;
  build.orientation = 6;
  build.format_label = "JPEG";
  build.max_size = ImageSize{100, 100};
  auto image = build_decoded_image(coordinates(400, 200), 400, 200, build);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 50u);
  EXPECT_EQ(image->height, 100u);
  EXPECT_EQ(image->full_width, 200u);
  EXPECT_EQ(image->full_height, 400u);

  // Pixels already reduced by the decoder keep the full size of the image they stand for.
  build.orientation = 1;
  // The box is applied to 1600 x 1200, not to the 400 x 300 buffer: 300 / 1600 = 0.1875 gives 300
  // x 225, and the buffer is then resized to that. The build record is reused, so the orientation
  // had to be set back to 1 first.
  build.max_size = ImageSize{300, 300};
  build.stored_full_size = ImageSize{1600, 1200};
  auto reduced = build_decoded_image(coordinates(400, 300), 400, 300, build);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->width, 300u);
  EXPECT_EQ(reduced->height, 225u);
  EXPECT_EQ(reduced->full_width, 1600u);
  EXPECT_EQ(reduced->full_height, 1200u);
}

}  // namespace
}  // namespace rk::decode
