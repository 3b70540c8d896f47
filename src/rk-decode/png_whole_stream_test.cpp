#include "rk-decode/png_whole_stream.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>

#include "rk-decode/decode_entry.h"
#include "rk-decode/fit_within.h"
#include "rk-decode/raster_decoders.h"
#include "rk-decode/test_fixtures.h"
#include "support/testdata.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture with edges, gradients and noise, so that every filter has work to do.
Bytes source_samples(std::uint32_t width, std::uint32_t height, int channels) {
  Bytes samples(std::size_t{width} * height * channels);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t x = i / channels % width, y = i / channels / width;
    samples[i] = static_cast<std::uint8_t>(x * 7 + y * 3 + (seed >> 28) + (x / 5 % 2) * 90);
  }
  return samples;
}

// libpng's encoder with one filter for every row (or its adaptive choice).
Bytes encode(const Bytes& samples, std::uint32_t width, std::uint32_t height, int colour_type,
             int filters) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, filters);
  png_set_compression_buffer_size(png, 64);  // the stream split over many IDAT chunks
  png_write_info(png, info);
  const std::size_t row = samples.size() / height;
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(samples.data() + y * row));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes as_rgba(const Bytes& samples, int channels) {
  Bytes rgba;
  for (std::size_t i = 0; i < samples.size(); i += channels) {
    const std::uint8_t* s = &samples[i];
    const bool grey = channels < 3;
    rgba.insert(rgba.end(), {s[0], grey ? s[0] : s[1], grey ? s[0] : s[2],
                             channels % 2 == 0 ? s[channels - 1] : std::uint8_t{0xFF}});
  }
  return rgba;
}

TEST(PngWholeStream, EveryFilterOfEveryLayoutGivesTheEncodedPixels) {
  struct Layout {
    const char* name;
    int colour_type;
    int channels;
  };
  const Layout layouts[] = {{"grey", PNG_COLOR_TYPE_GRAY, 1},
                            {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                            {"RGB", PNG_COLOR_TYPE_RGB, 3},
                            {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 4}};
  struct Filter {
    const char* name;
    int flags;
  };
  const Filter filters[] = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
                            {"up", PNG_FILTER_UP},       {"average", PNG_FILTER_AVG},
                            {"paeth", PNG_FILTER_PAETH}, {"adaptive", PNG_ALL_FILTERS}};
  for (const auto& layout : layouts) {
    for (const auto& filter : filters) {
      for (const std::uint32_t width : {1u, 37u}) {
        const std::uint32_t height = 23;
        const Bytes samples = source_samples(width, height, layout.channels);
        const Bytes file = encode(samples, width, height, layout.colour_type, filter.flags);
        const auto image = decode_png_whole_stream(file);
        ASSERT_TRUE(image) << layout.name << ", " << filter.name << ", " << width;
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        EXPECT_EQ(image->alpha, layout.channels % 2 ? AlphaHint::Opaque : AlphaHint::Unknown);
        EXPECT_TRUE(Bytes(image->pixels.begin(), image->pixels.end()) ==
                    as_rgba(samples, layout.channels))
            << layout.name << ", " << filter.name << ", " << width;
      }
    }
  }
}

// A picture shown smaller than it is: the opaque layouts are fitted while their rows are decoded,
// and must come out as the fit of the full-size decode would; the others are fitted afterwards.
TEST(PngWholeStream, AFittedDecodeGivesTheFitOfTheFullSizePixels) {
  struct Case {
    const char* name;
    int colour_type;
    int channels;
    std::uint32_t width, height;
    ImageSize box;
  };
  const Case cases[] = {
      // 77 rows: the resampler takes four whole blocks of rows and then a short one.
      {"RGB, wider than the box", PNG_COLOR_TYPE_RGB, 3, 300, 77, {100, 100}},
      {"grey, taller than the box", PNG_COLOR_TYPE_GRAY, 1, 50, 400, {64, 64}},
      {"RGB within the box", PNG_COLOR_TYPE_RGB, 3, 60, 40, {64, 64}},
      {"RGBA, wider than the box", PNG_COLOR_TYPE_RGB_ALPHA, 4, 300, 77, {100, 100}},
      {"grey and alpha, taller than the box", PNG_COLOR_TYPE_GRAY_ALPHA, 2, 50, 400, {64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes samples = source_samples(c.width, c.height, c.channels);
    const Bytes file = encode(samples, c.width, c.height, c.colour_type, PNG_ALL_FILTERS);
    const auto fitted = decode_image("picture.png", file, c.box, false);
    ASSERT_TRUE(fitted) << fitted.error().text();
    const ImageSize size = fitted_size(c.width, c.height, c.box.width, c.box.height);
    EXPECT_EQ(fitted->width, size.width);
    EXPECT_EQ(fitted->height, size.height);
    EXPECT_EQ(fitted->full_width, c.width);
    EXPECT_EQ(fitted->full_height, c.height);
    const Bytes full = as_rgba(samples, c.channels);
    const auto expected = resize_rgba8(full, c.width, c.height, size.width, size.height,
                                       c.channels % 2 ? AlphaHint::Opaque : AlphaHint::Unknown);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(Bytes(fitted->pixels.begin(), fitted->pixels.end()) ==
                Bytes(expected->begin(), expected->end()));
    // The one-pass road itself fits the opaque layouts (their rows inflated a band at a time).
    const auto one_pass = decode_png_whole_stream(file, c.box);
    ASSERT_TRUE(one_pass);
    const bool fits_itself = c.channels % 2 == 1 && size.width != c.width;
    EXPECT_EQ(one_pass->full_size.has_value(), fits_itself);
    EXPECT_TRUE(Bytes(one_pass->pixels.begin(), one_pass->pixels.end()) ==
                (fits_itself ? Bytes(expected->begin(), expected->end()) : full));
  }
}

Bytes suite_file(const char* name) {
  return testing::read_bytes(rk::testing::outside_folder("png/pngsuite") / name);
}

// Everything else stays with libpng, which decodes it or says what is wrong.
TEST(PngWholeStream, OtherLayoutsAndDamagedFilesAreLeftToLibpng) {
  struct Case {
    const char* file;
    bool one_pass;
  };
  const Case cases[] = {
      {"basn0g08.png", true},  {"basn2c08.png", true}, {"basn4a08.png", true},
      {"basn6a08.png", true},  {"z00n2c08.png", true}, {"z09n2c08.png", true},
      {"ccwn2c08.png", true},   // ancillary chunks before the data
      {"basi2c08.png", false},  // interlaced
      {"basn2c16.png", false},  // 16 bits a sample
      {"basn3p08.png", false},  // a palette
      {"tbrn2c08.png", false},  // a transparency key
      {"basn0g04.png", false},  // 4 bits a sample
      {"xhdn0g08.png", false},  // the header's checksum is wrong
      {"xc9n2c08.png", false},  // an invalid colour type
  };
  for (const auto& c : cases) {
    const Bytes bytes = suite_file(c.file);
    EXPECT_EQ(decode_png_whole_stream(bytes).has_value(), c.one_pass) << c.file;
  }

  // Damage in the image data: the decode fails as libpng reports it.
  const Bytes good = suite_file("basn2c08.png");
  Bytes flipped = good;
  flipped[good.size() - 30] ^= 0x10;  // inside the last IDAT's data
  Bytes cut(good.begin(), good.begin() + good.size() / 2);
  struct Damage {
    const char* name;
    const Bytes& bytes;
    const char* error;
  };
  // libpng checks a chunk's checksum at its end, after the damaged rows.
  const Damage damages[] = {{"flipped", flipped, "corrupt image: bad adaptive filter value"},
                            {"cut", cut, "corrupt image: unexpected end of PNG data"}};
  for (const auto& d : damages) {
    EXPECT_FALSE(decode_png_whole_stream(d.bytes)) << d.name;
    EXPECT_FALSE(decode_png_whole_stream(d.bytes, ImageSize{8, 8})) << d.name << ", fitted";
    const auto decoded = decode_png_raster(d.bytes);
    ASSERT_FALSE(decoded) << d.name;
    EXPECT_EQ(decoded.error().text(), d.error) << d.name;
  }
}

// Image data whose checksums hold but which inflates to fewer or more rows than the header
// declares: both roads, whole and fitted, leave it to libpng.
TEST(PngWholeStream, ImageDataOfAnotherRowCountIsLeftToLibpng) {
  const std::uint32_t width = 300, height = 77;
  const Bytes file =
      encode(source_samples(width, height, 3), width, height, PNG_COLOR_TYPE_RGB, PNG_ALL_FILTERS);
  ASSERT_TRUE(decode_png_whole_stream(file, ImageSize{100, 100}));
  for (const std::uint32_t declared : {height + 1, height - 1}) {
    Bytes header(file.begin() + 16, file.begin() + 29);  // IHDR's data
    header[4] = static_cast<std::uint8_t>(declared >> 24);
    header[5] = static_cast<std::uint8_t>(declared >> 16);
    header[6] = static_cast<std::uint8_t>(declared >> 8);
    header[7] = static_cast<std::uint8_t>(declared);
    Bytes changed(file.begin(), file.begin() + 8);
    const Bytes chunk = testing::png_chunk("IHDR", header);
    changed.insert(changed.end(), chunk.begin(), chunk.end());
    changed.insert(changed.end(), file.begin() + 33, file.end());
    EXPECT_FALSE(decode_png_whole_stream(changed)) << declared;
    EXPECT_FALSE(decode_png_whole_stream(changed, ImageSize{100, 100})) << declared;
  }
}

// An iCCP chunk carrying `profile`, put right after the header of `png`.
Bytes with_profile(const Bytes& png, const Bytes& profile) {
  return testing::with_png_chunks(png, testing::iccp_chunk(profile));
}

// The profile is kept as libpng keeps it: an RGB profile in an RGB image, not in a grey one.
TEST(PngWholeStream, TheColourProfileIsKeptWhereLibpngKeepsIt) {
  const Bytes profile = testing::rgb_profile(testing::kSrgbPrimaries);
  Bytes bad_length = profile;
  bad_length[3] ^= 1;
  struct Case {
    const char* name;
    Bytes file;
    bool one_pass;
    bool kept;
  };
  const Case cases[] = {
      {"RGB image", with_profile(suite_file("basn2c08.png"), profile), true, true},
      {"grey image", with_profile(suite_file("basn0g08.png"), profile), false, false},
      {"length unlike the header's", with_profile(suite_file("basn2c08.png"), bad_length), false,
       false},
  };
  for (const auto& c : cases) {
    const auto whole = decode_png_whole_stream(c.file);
    EXPECT_EQ(whole.has_value(), c.one_pass) << c.name;
    const auto decoded = decode_png_raster(c.file);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().text();
    EXPECT_EQ(decoded->icc.has_value(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_TRUE(*decoded->icc == profile) << c.name;
    }
  }
}

}  // namespace
}  // namespace rk::decode
