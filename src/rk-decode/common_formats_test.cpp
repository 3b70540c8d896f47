#include <ImfRgbaFile.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <openssl/evp.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "rk-decode/common_decoder.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/heif_decoder.h"
#include "rk-decode/srgb.h"
#include "rk-decode/stills_test_fixtures.h"
#include "rk-decode/system_imaging_decoder.h"
#include "rk-decode/test_fixtures.h"
#include "support/largest_allocation.h"
#include "support/testdata.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

std::string md5_hex(const Bytes& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// ImageMagick's own decode of a file as RGBA8, turned upright as its origin says (TGA).
Bytes magick_rgba(const fs::path& file) {
  const auto out = testing::scratch_dir() / (file.filename().string() + ".rgba");
  const std::string cmd = "convert '" + file.string() + "[0]' -auto-orient -depth 8 rgba:'" +
                          out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return testing::read_bytes(out);
}

// A 37 x 23 source picture with a soft alpha ramp, as a PNG made by ImageMagick.
const fs::path& source_png() {
  static const fs::path path = [] {
    testing::magick(
        "-size 37x23 gradient:orange-navy \\( -size 37x23 gradient:white-gray30 \\) "
        "-alpha off -compose copy-opacity -composite -depth 8",
        "source.png");
    return testing::scratch_dir() / "source.png";
  }();
  return path;
}

TEST(PngDecoder, PngSuiteMatchesAReferenceDecodeAndRefusesTheBrokenFiles) {
  const auto dir = rk::testing::outside_folder("png/pngsuite");
  int valid = 0, broken = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    const Bytes bytes = testing::read_bytes(entry.path());
    auto image = decode_image(name, bytes, std::nullopt, false);
    if (name[0] == 'x') {
      ++broken;
      // Every broken file is an error through the whole entry, fallbacks included (none of them
      // may rescue a bad checksum or a cut-short stream), and the error shown is the PNG
      // decoder's own wherever the file still sniffs as PNG.
      EXPECT_FALSE(image) << name << " decoded, note: " << image->fallback_note.value_or("none");
      const auto own = decode_common(bytes, ImageFormat::Png, std::nullopt);
      ASSERT_FALSE(own) << name;
      if (!image && guess_image_format(bytes) == ImageFormat::Png) {
        EXPECT_EQ(image.error().text(), own.error().text()) << name;
      }
      continue;
    }
    ++valid;
    ASSERT_TRUE(image) << name << ": " << image.error().text();
    EXPECT_EQ(image->format_label, "PNG");
    int w = 0, h = 0, n = 0;
    stbi_uc* ref =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    ASSERT_NE(ref, nullptr) << name;
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(w)) << name;
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(h)) << name;
    EXPECT_TRUE(image->pixels.size() == static_cast<std::size_t>(w) * h * 4 &&
                std::equal(image->pixels.begin(), image->pixels.end(), ref))
        << name;
    stbi_image_free(ref);
  }
  EXPECT_GT(valid, 150);
  EXPECT_EQ(broken, 14);
}

TEST(WebPDecoder, TestVectorsDecodeToLibwebpsExpectedOutput) {
  const auto dir = rk::testing::outside_folder("webp");
  std::map<std::string, std::string> expected;
  {
    std::ifstream sums(dir / "libwebp_tests.md5");
    std::string sum, file;
    while (sums >> sum >> file) {
      if (file.ends_with(".webp.pam")) expected[file.substr(0, file.size() - 4)] = sum;
    }
  }
  int checked = 0, with_alpha = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".webp" || !expected.contains(name)) continue;
    const Bytes bytes = testing::read_bytes(entry.path());
    auto image = decode_image(name, bytes, std::nullopt, false);
    ASSERT_TRUE(image) << name << ": " << image.error().text();
    EXPECT_EQ(image->format_label, "WebP");
    // dwebp's PAM output of the same picture.
    const std::string header =
        fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                    image->width, image->height);
    Bytes pam(header.begin(), header.end());
    pam.insert(pam.end(), image->pixels.begin(), image->pixels.end());
    EXPECT_EQ(md5_hex(pam), expected[name]) << name;
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
      if (image->pixels[i] != 255) {
        ++with_alpha;
        break;
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 90);
  EXPECT_GT(with_alpha, 10);
}

TEST(WebPDecoder, DamagedFilesGiveErrors) {
  const auto dir = rk::testing::outside_folder("webp");
  for (const char* name : {"lossless1.webp", "test.webp", "lossy_alpha1.webp", "bryce.webp"}) {
    Bytes bytes = testing::read_bytes(dir / name);
    ASSERT_GT(bytes.size(), 100u) << name;
    Bytes cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
    auto truncated = decode_image(name, cut, std::nullopt, false);
    ASSERT_FALSE(truncated) << name;
    EXPECT_TRUE(truncated.error().text().starts_with("corrupt image: WebP: "))
        << truncated.error().text();
    Bytes header_only(bytes.begin(), bytes.begin() + 20);
    EXPECT_FALSE(decode_image(name, header_only, std::nullopt, false)) << name;
  }
}

struct MagickCase {
  const char* name;
  const char* args;  // turns source.png into the file
  int tolerance;     // per channel, against ImageMagick's decode
  bool opaque_only;  // compare colour only where alpha is at least 128
};

TEST(CommonFormats, FilesMadeByImageMagickMatchItsOwnDecode) {
  const MagickCase cases[] = {
      {"plain.bmp", "-alpha off", 0, false},
      {"alpha.bmp", "", 0, false},
      {"rle8.bmp", "-alpha off -colors 12 -compress RLE -define bmp:format=bmp3", 0, false},
      {"old.bmp", "-alpha off -define bmp:format=bmp2", 0, false},
      {"plain.tga", "", 0, false},
      {"rle.tga", "-compress RLE", 0, false},
      {"grey.tga", "-colorspace gray -alpha off", 0, false},
      {"icon.ico", "", 0, false},
      {"first.gif", "", 0, false},
      {"p1.pbm", "-compress none", 0, false},
      {"p4.pbm", "", 0, false},
      {"p2.pgm", "-compress none", 0, false},
      {"p5.pgm", "", 0, false},
      {"p5_16.pgm", "-depth 16", 1, false},
      {"p3.ppm", "-compress none", 0, false},
      {"p6.ppm", "", 0, false},
      {"p7.pam", "", 0, false},
      {"rgba.tif", "", 2, true},
      {"rgb16.tif", "-alpha off -depth 16", 1, false},
      {"lzw.tif", "-alpha off -compress lzw", 0, false},
      {"dxt1.dds", "-alpha off -define dds:compression=dxt1 -define dds:mipmaps=0", 3, false},
      {"dxt5.dds", "-define dds:compression=dxt5 -define dds:mipmaps=0", 3, false},
      {"plain.dds", "-define dds:compression=none -define dds:mipmaps=0", 0, false},
      {"linear.hdr", "-alpha off", 5, false},
      {"linear.exr", "", 4, true},
  };
  for (const auto& c : cases) {
    const Bytes file =
        testing::magick(fmt::format("'{}' {}", source_png().string(), c.args), c.name);
    ASSERT_FALSE(file.empty()) << c.name;
    const Bytes ref = magick_rgba(testing::scratch_dir() / c.name);
    ASSERT_FALSE(ref.empty()) << c.name;
    auto image = decode_image(c.name, file, std::nullopt, false);
    ASSERT_TRUE(image) << c.name << ": " << image.error().text();
    ASSERT_EQ(image->width, 37u) << c.name;
    ASSERT_EQ(image->height, 23u) << c.name;
    ASSERT_EQ(ref.size(), image->pixels.size()) << c.name;
    int worst = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      if (c.opaque_only && i % 4 != 3 && ref[i - i % 4 + 3] < 128) continue;
      worst = std::max(worst, std::abs(int(ref[i]) - int(image->pixels[i])));
    }
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
}

TEST(CommonFormats, LabelsOfEachFormat) {
  struct Case {
    const char* name;
    const char* args;
    std::string_view label;
  };
  const Case cases[] = {{"l.png", "", "PNG"}, {"l.gif", "", "GIF"},  {"l.webp", "", "WebP"},
                        {"l.ppm", "", "PNM"}, {"l.tif", "", "TIFF"}, {"l.tga", "", "TGA"},
                        {"l.dds", "", "DDS"}, {"l.bmp", "", "BMP"},  {"l.ico", "", "ICO"},
                        {"l.hdr", "", "HDR"}, {"l.exr", "", "EXR"}};
  for (const auto& c : cases) {
    const Bytes file =
        testing::magick(fmt::format("'{}' {}", source_png().string(), c.args), c.name);
    auto image = decode_image(c.name, file, std::nullopt, false);
    ASSERT_TRUE(image) << c.name << ": " << image.error().text();
    EXPECT_EQ(image->format_label, c.label);
    EXPECT_FALSE(image->is_preview);
    EXPECT_EQ(image->peak, 1.0f);
  }
}

TEST(BmpDecoder, RunLengthFourBitData) {
  // 5 x 2, palette black, red, green; stored bottom-up.
  const Bytes rle = {0x05, 0x12,               // bottom row: 1 2 1 2 1
                     0x00, 0x00,               // end of line
                     0x00, 0x03, 0x21, 0x20,   // top row, absolute: 2 1 2
                     0x02, 0x11,               //   then 1 1
                     0x00, 0x00, 0x00, 0x01};  // end of line, end of bitmap
  Bytes f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 40 + 12, 0, 0, 0};
  const std::uint8_t header[40] = {40, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 4, 0, 2, 0, 0, 0,
                                   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  f.insert(f.end(), header, header + 40);
  f.insert(f.end(), {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0});  // BGRX entries
  f.insert(f.end(), rle.begin(), rle.end());
  auto image = decode_image("rle4.bmp", f, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  const char* top = "GRGRR";
  const char* bottom = "RGRGR";
  for (int x = 0; x < 5; ++x) {
    const std::uint8_t* t = testing::pixel_at(*image, x, 0);
    const std::uint8_t* b = testing::pixel_at(*image, x, 1);
    EXPECT_EQ(t[0] == 255, top[x] == 'R') << x;
    EXPECT_EQ(t[1] == 255, top[x] == 'G') << x;
    EXPECT_EQ(b[0] == 255, bottom[x] == 'R') << x;
    EXPECT_EQ(t[3], 255);
  }
}

TEST(LinearLightFormats, AreStoredSrgbEncodedAndClippedAtWhite) {
  // Radiance: 0.5 in linear light is sRGB code 188; 4.0 clips at 255.
  std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
  Bytes file(hdr.begin(), hdr.end());
  file.insert(file.end(), {128, 128, 128, 128, 255, 0, 0, 131});
  auto radiance = decode_image("x.hdr", file, std::nullopt, false);
  ASSERT_TRUE(radiance) << radiance.error().text();
  EXPECT_EQ(radiance->pixels[0], 188);
  EXPECT_EQ(radiance->pixels[4], 255);
  EXPECT_EQ(radiance->pixels[5], 0);
  EXPECT_EQ(radiance->colour, ColourTransform::identity());

  // OpenEXR written by the OpenEXR library itself.
  const auto path = testing::scratch_dir() / "values.exr";
  {
    Imf::RgbaOutputFile out(path.c_str(), 2, 1, Imf::WRITE_RGBA);
    Imf::Rgba px[2] = {Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f), Imf::Rgba(2.0f, 0.0f, 0.214f, 0.5f)};
    out.setFrameBuffer(px, 1, 2);
    out.writePixels(1);
  }
  auto exr = decode_image("values.exr", testing::read_bytes(path), std::nullopt, false);
  ASSERT_TRUE(exr) << exr.error().text();
  EXPECT_EQ(exr->format_label, "EXR");
  EXPECT_EQ(exr->peak, 1.0f);
  EXPECT_EQ(exr->pixels[0], 188);
  EXPECT_EQ(exr->pixels[4], 255);  // 2.0 is clipped
  EXPECT_NEAR(exr->pixels[6], 128, 1);
  EXPECT_NEAR(exr->pixels[7], 128, 1);  // alpha is not curve-encoded
}

// An OpenEXR picture is its display window: the data window, written by the OpenEXR library
// smaller than it or reaching past it, is placed inside it as ImageMagick places it, and what it
// leaves open is transparent. A display window past the decoding limit gives way to the data.
TEST(LinearLightFormats, AnExrShowsItsDisplayWindowWithTheDataPlacedInside) {
  struct Case {
    const char* name;
    Imath::Box2i display, data;
    ImageSize shown;
    bool magick_reference;
  };
  const auto box = [](int x0, int y0, int x1, int y1) {
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
  };
  const Case cases[] = {
      {"inside.exr", box(0, 0, 7, 5), box(2, 1, 5, 3), {8, 6}, true},
      {"overlapping.exr", box(0, 0, 7, 5), box(-2, -1, 1, 1), {8, 6}, true},
      {"offset.exr", box(10, 20, 17, 25), box(15, 23, 18, 25), {8, 6}, true},
      {"huge-display.exr", box(0, 0, 69999, 69999), box(2, 1, 5, 3), {4, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::scratch_dir() / c.name;
    const int dw = c.data.max.x - c.data.min.x + 1, dh = c.data.max.y - c.data.min.y + 1;
    {
      Imf::RgbaOutputFile out(path.c_str(), Imf::Header(c.display, c.data), Imf::WRITE_RGBA);
      std::vector<Imf::Rgba> px(static_cast<std::size_t>(dw) * dh);
      for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) px[y * dw + x] = Imf::Rgba(x / 3.0f, y / 2.0f, 0.5f, 1.0f);
      }
      out.setFrameBuffer(px.data() - c.data.min.x - std::ptrdiff_t{c.data.min.y} * dw, 1, dw);
      out.writePixels(dh);
    }
    auto image = decode_image(c.name, testing::read_bytes(path), std::nullopt, false);
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(image->width, c.shown.width);
    ASSERT_EQ(image->height, c.shown.height);
    const Imath::Box2i picture = c.magick_reference ? c.display : c.data;
    // ImageMagick's reading, sRGB-encoded as ours; it puts white where we leave transparency.
    Bytes reference;
    if (c.magick_reference) {
      const auto out = testing::scratch_dir() / (std::string(c.name) + ".rgba");
      const std::string cmd = "convert '" + path.string() + "' -colorspace sRGB -depth 8 rgba:'" +
                              out.string() + "' 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      reference = testing::read_bytes(out);
      ASSERT_EQ(reference.size(), image->pixels.size());
    }
    for (std::uint32_t y = 0; y < image->height; ++y) {
      for (std::uint32_t x = 0; x < image->width; ++x) {
        const int px = picture.min.x + static_cast<int>(x),
                  py = picture.min.y + static_cast<int>(y);
        const bool in_data =
            px >= c.data.min.x && px <= c.data.max.x && py >= c.data.min.y && py <= c.data.max.y;
        const std::uint8_t* p = testing::pixel_at(*image, x, y);
        SCOPED_TRACE(fmt::format("at {},{}", x, y));
        if (!in_data) {
          EXPECT_EQ(p[3], 0);
          continue;
        }
        EXPECT_EQ(p[3], 255);
        const std::uint8_t expected_red = linear_to_srgb8((px - c.data.min.x) / 3.0f);
        EXPECT_NEAR(p[0], expected_red, 1);
        if (!reference.empty()) {
          const std::uint8_t* r = &reference[(std::size_t{y} * image->width + x) * 4];
          for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], r[k], 2) << "channel " << k;
        }
      }
    }
  }
}

// An uncompressed DDS of `bits`-bit pixels with the pixel format's flags and red, green, blue and
// alpha masks, as DDS writers lay out the header.
Bytes dds_file(std::uint32_t w, std::uint32_t h, std::uint32_t flags, std::uint32_t bits,
               std::array<std::uint32_t, 4> masks, const Bytes& pixels) {
  Bytes out(128, 0);
  const auto put = [&out](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  std::memcpy(out.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  put(12, h);
  put(16, w);
  put(20, w * bits / 8);
  put(76, 32);
  put(80, flags);
  put(88, bits);
  for (int k = 0; k < 4; ++k) put(92 + 4 * k, masks[k]);
  put(108, 0x1000);  // a texture
  testing::append(out, pixels);
  return out;
}

// A luminance-only DDS shows its grey levels as written, in each form its writers give it (the
// luminance flag with a red mask of 0xFF, with none, with one wider than the 8-bit sample, and
// NVTT 1.x's RGB flag with the red mask alone), as ImageMagick reads them; 16-bit luminance and
// luminance with alpha keep their levels too.
TEST(DdsDecoder, LuminanceShowsItsGreyLevelsAsWritten) {
  constexpr std::uint32_t kLuminance = 0x20000, kRgb = 0x40, kAlphaPixels = 0x1;
  constexpr std::uint32_t w = 16, h = 3;
  Bytes levels(w * h);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i * 5 + 3);
  struct Case {
    const char* name;
    std::uint32_t flags, bits;
    std::array<std::uint32_t, 4> masks;
    Bytes pixels;
    bool magick_reads_it;
  };
  Bytes l16, a8l8;
  for (const std::uint8_t v : levels) {
    l16.insert(l16.end(), {v, v});  // v * 257: the same level in 16 bits
    a8l8.insert(a8l8.end(), {v, static_cast<std::uint8_t>(255 - v)});
  }
  const Case cases[] = {
      {"l8.dds", kLuminance, 8, {0xFF, 0, 0, 0}, levels, true},
      {"l8-no-mask.dds", kLuminance, 8, {0, 0, 0, 0}, levels, true},
      {"l8-wide-mask.dds", kLuminance, 8, {0xFFFF, 0, 0, 0}, levels, true},
      {"l8-nvtt1.dds", kRgb, 8, {0xFF, 0, 0, 0}, levels, true},
      {"l16.dds", kLuminance, 16, {0xFFFF, 0, 0, 0}, l16, false},
      {"a8l8.dds", kLuminance | kAlphaPixels, 16, {0xFF, 0, 0, 0xFF00}, a8l8, false},
      {"a8l8-no-mask.dds", kLuminance | kAlphaPixels, 16, {0, 0, 0, 0xFF00}, a8l8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = dds_file(w, h, c.flags, c.bits, c.masks, c.pixels);
    const auto path = testing::scratch_dir() / c.name;
    testing::write_bytes(path, file);
    auto image = decode_image(c.name, file, std::nullopt, false);
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(image->width, w);
    Bytes magick;
    if (c.magick_reads_it) {
      const auto out = testing::scratch_dir() / (std::string(c.name) + ".gray");
      const std::string cmd =
          fmt::format("convert '{}' -depth 8 gray:'{}' 2>/dev/null", path.string(), out.string());
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      magick = testing::read_bytes(out);
      ASSERT_EQ(magick, levels);
    }
    const bool alpha = c.flags & kAlphaPixels;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const std::uint8_t* p = &image->pixels[i * 4];
      ASSERT_EQ(
          (std::array<int, 4>{p[0], p[1], p[2], p[3]}),
          (std::array<int, 4>{levels[i], levels[i], levels[i], alpha ? 255 - levels[i] : 255}))
          << "pixel " << i;
    }
  }
}

// Float samples as ImageMagick writes them: the picture's own values of 0..1, alpha among them.
// They are shown as stored, clamped and scaled, not taken for linear light: every sample within
// a level of ImageMagick's reading of its own file (it rounds a stored 0.499992 up to 128).
TEST(TiffDecoder, FloatSamplesAreScaledAsStoredAlphaIncluded) {
  const std::string source = source_png().string();  // 37 x 23 with a soft alpha ramp
  const std::string kFloat = "-define quantum:format=floating-point";
  const std::pair<const char*, const char*> cases[] = {
      {"rgba32.tif", "-depth 32 {} -compress lzw"},
      {"rgb32.tif", "-alpha off -depth 32 {} -compress lzw"},
      {"grey32.tif", "-depth 32 {} -compress lzw -colorspace gray"},
      {"planes64.tif",
       "-depth 64 {} -compress zip -interlace plane -define tiff:tile-geometry=16x16 "
       "-endian MSB"},
      {"associated32.tif", "-depth 32 {} -compress zip -define tiff:alpha=associated"},
  };
  for (const auto& [name, options] : cases) {
    const Bytes file = testing::magick(
        fmt::format("'{}' {}", source, fmt::format(fmt::runtime(options), kFloat)), name);
    ASSERT_FALSE(file.empty()) << name;
    auto image = decode_image(name, file, std::nullopt, false);
    ASSERT_TRUE(image) << name << ": " << image.error().text();
    EXPECT_EQ(image->format_label, "TIFF") << name;
    EXPECT_FALSE(image->fallback_note) << name << ": " << *image->fallback_note;
    const Bytes reference = magick_rgba(testing::scratch_dir() / name);
    ASSERT_EQ(reference.size(), image->pixels.size()) << name;
    int worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
      worst = std::max(worst, std::abs(int{image->pixels[i]} - int{reference[i]}));
    EXPECT_LE(worst, 1) << name;
  }
}

// Float samples outside 0..1, written by libtiff's raw2tiff: clamped, NaN as 0.
TEST(TiffDecoder, FloatSamplesOutsideTheUnitRangeAreClamped) {
  const float samples[] = {2.0f, -0.5f, std::nanf(""), 0.5f, 1.0f, 0.25f};
  testing::write_bytes(testing::scratch_dir() / "outside.raw",
                       Bytes(reinterpret_cast<const std::uint8_t*>(samples),
                             reinterpret_cast<const std::uint8_t*>(samples) + sizeof samples));
  const Bytes file = testing::tool(
      "raw2tiff -w 2 -l 1 -b 3 -d float -p rgb {dir}/outside.raw {out}", "outside.tif");
  ASSERT_FALSE(file.empty());
  auto image = decode_image("outside.tif", file, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_FALSE(image->fallback_note);
  const Bytes expected = {255, 0, 0, 255, 128, 255, 64, 255};
  EXPECT_TRUE(Bytes(image->pixels.begin(), image->pixels.end()) == expected);
}

// libtiff's own reading of a file as RGBA8 (tiff2rgba), as ImageMagick writes it out; empty when
// libtiff's RGBA interface refuses the file.
Bytes tiff2rgba(const fs::path& file) {
  const auto rgba_tif = file.string() + ".rgba.tif", out = file.string() + ".ref.rgba";
  const std::string cmd = "tiff2rgba '" + file.string() + "' '" + rgba_tif + "' && convert '" +
                          rgba_tif + "' -depth 8 rgba:'" + out + "'";
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) return {};
  return testing::read_bytes(out);
}

// Little CMS's conversion of an L*a*b* TIFF's samples (contiguous, 8 or 16 bits, relative to a
// D65 white as ImageMagick writes them) to sRGB, as RGBA8; empty when they cannot be read.
Bytes lcms_lab_to_srgb(const fs::path& file) {
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return {};
  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  std::vector<cmsCIELab> lab;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  for (std::uint32_t y = 0; y < h && TIFFReadScanline(tif, row.data(), y, 0) > 0; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (bits == 8) {
        const std::uint8_t* p = &row[x * 3];
        lab.push_back({p[0] * 100.0 / 255, double(std::int8_t(p[1])), double(std::int8_t(p[2]))});
      } else {
        std::uint16_t p[3];
        std::memcpy(p, &row[x * 6], 6);
        lab.push_back(
            {p[0] * 100.0 / 65535, std::int16_t(p[1]) / 256.0, std::int16_t(p[2]) / 256.0});
      }
    }
  }
  TIFFClose(tif);
  if (lab.size() != std::size_t{w} * h) return {};
  // Relative to D65, taken to D50 (Little CMS's connection space) by its Bradford adaptation.
  const cmsCIExyY d65_xyy = {0.3127, 0.3290, 1.0};  // the white point ImageMagick writes
  cmsCIEXYZ d65, d50 = *cmsD50_XYZ();
  cmsxyY2XYZ(&d65, &d65_xyy);
  for (auto& v : lab) {
    cmsCIEXYZ under_d65, under_d50;
    cmsLab2XYZ(&d65, &under_d65, &v);
    cmsAdaptToIlluminant(&under_d50, &d65, &d50, &under_d65);
    cmsXYZ2Lab(&d50, &v, &under_d50);
  }
  cmsHPROFILE lab_profile = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM to_srgb = cmsCreateTransform(lab_profile, TYPE_Lab_DBL, srgb, TYPE_RGBA_8,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
  Bytes rgba(lab.size() * 4, 255);
  cmsDoTransform(to_srgb, lab.data(), rgba.data(), static_cast<cmsUInt32Number>(lab.size()));
  cmsDeleteTransform(to_srgb);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab_profile);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// TIFF layouts as scanners, microscopes and prepress tools write them: BigTIFF (as libtiff's
// tiffcp -8 writes it), 12-bit samples, CIE L*a*b* and CMYK. Each is read by the TIFF decoder
// itself, no fallback, and matches libtiff's own conversion (tiff2rgba) where libtiff's RGBA
// interface takes the layout, else ImageMagick's decode; L*a*b* matches Little CMS's conversion
// of the same samples (libtiff's conversion models the display with a plain 2.4 gamma and is off
// by up to 23 levels in the darks, ImageMagick's decode of L*a*b* by as much).
TEST(TiffDecoder, ScannerAndPrepressLayoutsMatchAReferenceDecode) {
  const std::string src = "'" + source_png().string() + "'";  // 37 x 23, soft alpha
  enum class Reference { Libtiff, LibtiffEightBitTwin, Magick, Lcms };
  struct Case {
    const char* name;
    std::string command;  // {dir}: the scratch folder, {out}: the file
    Reference reference;
    int tolerance;
  };
  using enum Reference;
  const Case cases[] = {
      {"big.tif",
       "convert " + src + " -compress lzw {dir}/classic.tif && tiffcp -8 " +
           "{dir}/classic.tif {out}",
       Libtiff, 1},
      {"big-be.tif",
       "convert " + src + " -alpha off -endian MSB {dir}/classic-be.tif && " +
           "tiffcp -8 -t -w 16 -l 16 {dir}/classic-be.tif {out}",
       Libtiff, 0},
      {"rgba12.tif", "convert " + src + " -depth 12 -compress lzw {out}", Magick, 1},
      {"grey12.tif", "convert " + src + " -alpha off -colorspace gray -depth 12 {out}", Magick, 1},
      // ImageMagick reads back its own 12-bit min-is-white samples uninverted; libtiff inverts
      // them, as both do at 8 bits: the 8-bit twin read by libtiff is the reference.
      {"white12.tif",
       "convert " + src + " -alpha off -colorspace gray -define quantum:polarity=min-is-white " +
           "-depth 8 {dir}/white12.tif.8.tif && convert " + src + " -alpha off -colorspace " +
           "gray -define quantum:polarity=min-is-white -depth 12 {out}",
       LibtiffEightBitTwin, 1},
      {"associated12.tif", "convert " + src + " -depth 12 -define tiff:alpha=associated {out}",
       Magick, 1},
      {"planes12.tif", "convert " + src + " -alpha off -depth 12 -interlace plane {out}", Magick,
       1},
      {"lab8.tif", "convert " + src + " -alpha off -colorspace Lab {out}", Lcms, 1},
      {"lab16.tif", "convert " + src + " -alpha off -colorspace Lab -depth 16 {out}", Lcms, 1},
      {"cmyk16.tif", "convert " + src + " -alpha off -colorspace CMYK -depth 16 {out}", Magick, 1},
      {"cmyk-jpeg.tif", "convert " + src + " -alpha off -colorspace CMYK -compress jpeg {out}",
       Libtiff, 0},
  };
  for (const auto& c : cases) {
    const Bytes file = testing::tool(c.command, c.name);
    ASSERT_FALSE(file.empty()) << c.name;
    const auto path = testing::scratch_dir() / c.name;
    const Bytes reference = c.reference == Libtiff ? tiff2rgba(path)
                            : c.reference == LibtiffEightBitTwin
                                ? tiff2rgba(path.string() + ".8.tif")
                            : c.reference == Magick ? magick_rgba(path)
                                                    : lcms_lab_to_srgb(path);
    ASSERT_FALSE(reference.empty()) << c.name;
    auto image = decode_image(c.name, file, std::nullopt, false);
    if (!image) {
      ADD_FAILURE() << c.name << ": " << image.error().text();
      continue;
    }
    EXPECT_EQ(image->format_label, "TIFF") << c.name;
    EXPECT_FALSE(image->fallback_note) << c.name << ": " << *image->fallback_note;
    ASSERT_EQ(reference.size(), image->pixels.size()) << c.name;
    int worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (i % 4 != 3 && reference[i - i % 4 + 3] < 128) continue;  // colour where it shows
      worst = std::max(worst, std::abs(int{image->pixels[i]} - int{reference[i]}));
    }
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
}

// A GIF whose logical screen is far past what may be decoded, around a small opaque image placed
// off its corner: the image is shown on its own extent from the origin, and what it leaves open
// is transparent, as on any GIF canvas (not opaque black).
TEST(GifDecoder, AScreenTooLargeGivesWayToTheImageTransparentAroundIt) {
  ASSERT_FALSE(
      testing::magick("-size 20x10 xc:blue -fill red -draw 'rectangle 5,2 14,7'", "placed.gif")
          .empty());
  const Bytes gif = testing::tool(
      "gifsicle --logical-screen 20000x20000 --position 7,3 {dir}/placed.gif -o {out}",
      "placed-wide.gif");
  ASSERT_GT(gif.size(), 10u);
  ASSERT_EQ(gif[6] | gif[7] << 8, 20000);  // the logical screen's width

  auto image = decode_image("placed-wide.gif", gif, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->format_label, "GIF");
  ASSERT_EQ(image->width, 27u);
  ASSERT_EQ(image->height, 13u);
  struct Probe {
    std::uint32_t x, y;
    std::uint8_t rgba[4];
  };
  const Probe probes[] = {
      {0, 0, {0, 0, 0, 0}},       // left open by the image
      {26, 2, {0, 0, 0, 0}},      // above the image
      {7, 3, {0, 0, 255, 255}},   // the image's corner
      {17, 8, {255, 0, 0, 255}},  // inside its rectangle
  };
  for (const auto& p : probes) {
    const std::uint8_t* px = testing::pixel_at(*image, p.x, p.y);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(px[k], p.rgba[k]) << p.x << "," << p.y << " channel " << k;
  }
}

TEST(SmallFormats, FarbfeldAndQoi) {
  const Bytes ff = {'f',  'a',  'r',  'b',  'f',  'e',  'l',  'd',  0,    0,    0,
                    2,    0,    0,    0,    1,    0xFF, 0xFF, 0x80, 0x00, 0x00, 0x10,
                    0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x00};
  auto farbfeld = decode_image("x.ff", ff, std::nullopt, false);
  ASSERT_TRUE(farbfeld) << farbfeld.error().text();
  EXPECT_EQ(farbfeld->format_label, "farbfeld");
  EXPECT_EQ(farbfeld->pixels, (PixelBuffer{255, 128, 0, 255, 0x12, 0x56, 0x9A, 0}));
  EXPECT_FALSE(decode_image("x.ff", Bytes(ff.begin(), ff.end() - 1), std::nullopt, false));

  // 2 x 2: RGBA op, a run of one, a diff op, an index op back to the first colour.
  Bytes qoi = {'q', 'o', 'i', 'f', 0,    0,    0,    2, 0, 0, 0, 2, 4, 0, 0xFF,
               10,  20,  30,  255, 0xC0, 0x79, 0x09, 0, 0, 0, 0, 0, 0, 0, 1};
  auto decoded = decode_image("x.qoi", qoi, std::nullopt, false);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->format_label, "QOI");
  EXPECT_EQ(decoded->pixels,
            (PixelBuffer{10, 20, 30, 255, 10, 20, 30, 255, 11, 20, 29, 255, 10, 20, 30, 255}));
  EXPECT_FALSE(decoded->colour.needs_conversion);
  qoi[13] = 1;  // all channels linear
  auto linear = decode_image("x.qoi", qoi, std::nullopt, false);
  ASSERT_TRUE(linear);
  EXPECT_TRUE(linear->colour.needs_conversion);
  EXPECT_EQ(linear->colour.trc[0], 1.0f);
  EXPECT_FALSE(decode_image("x.qoi", Bytes(qoi.begin(), qoi.begin() + 19), std::nullopt, false));
}

using testing::png_chunk;

TEST(DecodingLimits, HostileSizesAreRefusedBeforeAllocation) {
  const std::string limit = "exceeds the decoding memory limit of 512 MiB";
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const Bytes ihdr = png_chunk("IHDR", {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0});
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  const Bytes idat = png_chunk("IDAT", {});
  png.insert(png.end(), idat.begin(), idat.end());
  const Bytes ff = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
  const Bytes qoi = {'q', 'o', 'i', 'f', 0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 4, 0, 0xFE, 1, 2, 3};
  std::string pam = "P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 4\nMAXVAL 255\nENDHDR\n";
  std::string hdr = "#?RADIANCE\n\n-Y 30000 +X 30000\n";
  const Bytes gif = {'G', 'I',  'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,
                     0,   0x2C, 0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                     0,   0,    0,   0,   0,   2,   2,    0x44, 1,    0,    0x3B};
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {{"big.png", png},
                        {"big.ff", ff},
                        {"big.qoi", qoi},
                        {"big.pam", Bytes(pam.begin(), pam.end())},
                        {"big.hdr", Bytes(hdr.begin(), hdr.end())},
                        {"big.gif", gif}};
  for (const auto& c : cases) {
    auto result = decode_image(c.name, c.bytes, std::nullopt, false);
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().text().find(limit), std::string::npos)
        << c.name << ": " << result.error().text();
  }
  EXPECT_EQ(decode_common(png, ImageFormat::Jpeg, std::nullopt).error().text(),
            "unsupported format");
  EXPECT_EQ(decode_common(png, ImageFormat::Avif, std::nullopt).error().text(),
            "unsupported format");
}

// What a file declares is checked before the library allocates for it: the 60-byte PNG once
// made libpng allocate and clear 1.1 GB for its sPLT chunk before finding the data missing; a
// damaged EXR header made OpenEXR clear gigabytes for an attribute of unknown type (28 s under
// the sanitizers), and another, whose channel list declared more than it held, for a text
// attribute OpenEXR found inside that length; a 574-byte HEIC whose primary image is a grid
// declaring a 29556 x 29539 canvas (its image size property says 64 x 64) made libheif allocate 1.7
// GB for it. The system-imaging fallback, which hands the same files to the same libraries, checks
// them too.
TEST(DecodingLimits, WhatAFileDeclaresIsCheckedBeforeTheLibraryAllocatesIt) {
  if (!rk::testing::LargestAllocation::available()) {
    GTEST_SKIP() << "allocations are watched through AddressSanitizer's hooks";
  }
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  testing::append(png, png_chunk("IHDR", {0, 0, 0, 9, 0, 0, 0, 9, 2, 3, 0, 0, 0}));
  testing::append(png, Bytes{0x42, 0x06, 0x18, 0x36});
  testing::append(png, "sPLT", 4);
  testing::append(png, Bytes{0x81, 0x58, 0x1B, 0xC9, 0x13, 0xFF, 0xFF, 0x7E, 0xFE, 0x78, 0xDB});
  // Magic number, version 2, then an attribute of a type the library does not know declaring
  // 1.5 GB; the same in the second header of a multi-part file.
  Bytes exr = {0x76, 0x2F, 0x31, 0x01, 0x02, 0x00, 0x00, 0x00};
  testing::append(exr, "comments", 9);
  testing::append(exr, "blob", 5);
  testing::append(exr, Bytes{0x00, 0x00, 0x00, 0x60, 'x', 'y'});
  Bytes multi_part = {0x76, 0x2F, 0x31, 0x01, 0x02, 0x10, 0x00, 0x00};
  testing::append(multi_part, "name", 5);
  testing::append(multi_part, "string", 7);
  testing::append(multi_part, Bytes{0x01, 0x00, 0x00, 0x00, 'a', 0x00});
  testing::append(multi_part, "comments", 9);
  testing::append(multi_part, "blob", 5);
  testing::append(multi_part, Bytes{0x00, 0x00, 0x00, 0x60, 'x'});
  // A channel list declaring more than it holds: OpenEXR reads the list by its structure and
  // then, inside what the length covers, a text attribute declaring 2 GB.
  Bytes channels = {0x76, 0x2F, 0x31, 0x01, 0x02, 0x00, 0x00, 0x00};
  testing::append(channels, "channels", 9);
  testing::append(channels, "chlist", 7);
  testing::append(channels,
                  Bytes{30, 0, 0, 0, 'R', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0});
  testing::append(channels, "type", 5);
  testing::append(channels, "string", 7);
  testing::append(channels, Bytes{0x00, 0x00, 0x00, 0x7F, 'x', 0});
  // The fuzzer's file (after the target's control byte).
  Bytes grid = testing::read_bytes(rk::testing::source_root() /
                                   "fuzz/regressions/decode_heif/grid-canvas-beyond-the-limit");
  ASSERT_GT(grid.size(), 1u);
  grid.erase(grid.begin());
  const char* grid_error =
      "corrupt image: image of 29556x29539 pixels exceeds the decoding memory limit of 512 MiB";
  // The fuzzer's PNG whose text chunk declares 1.8 GB: refused by the PNG decoder, it went on to
  // the system-imaging fallback, whose libpng allocated the length.
  Bytes text_chunk = testing::read_bytes(
      rk::testing::source_root() /
      "fuzz/regressions/decode/png-text-chunk-beyond-the-end-through-the-fallback");
  ASSERT_GT(text_chunk.size(), 1u);
  text_chunk.erase(text_chunk.begin());
  using Decode = std::function<std::expected<DecodedImage, DecodeError>(const Bytes&)>;
  const Decode common = [](const Bytes& b) {
    return decode_common(b, b[0] == 0x89 ? ImageFormat::Png : ImageFormat::OpenExr, std::nullopt);
  };
  const Decode heif = [](const Bytes& b) { return decode_heif({b, std::nullopt, false}); };
  const Decode entry = [](const Bytes& b) { return decode_bytes(b, std::nullopt, false); };
  const Decode system = [](const Bytes& b) {
    return decode_system_imaging({b, std::nullopt, false});
  };
  struct Case {
    const char* name;
    const Bytes& bytes;
    const Decode& decode;
    const char* error;
  };
  const Case cases[] = {
      {"PNG chunk", png, common, "corrupt image: unexpected end of PNG data"},
      {"EXR attribute", exr, common, "corrupt image: unexpected end of EXR data"},
      {"multi-part EXR", multi_part, common, "corrupt image: unexpected end of EXR data"},
      {"EXR channel list", channels, common, "corrupt image: damaged EXR header"},
      {"HEIC grid", grid, heif, grid_error},
      {"HEIC grid, system imaging", grid, system, grid_error},
      {"PNG chunk, system imaging", png, system, "corrupt image: unexpected end of PNG data"},
      {"PNG text chunk, decode entry", text_chunk, entry,
       "corrupt image: unexpected end of PNG data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t largest = 0;
    std::expected<DecodedImage, DecodeError> result;
    {
      const rk::testing::LargestAllocation watch;
      result = c.decode(c.bytes);
      largest = watch.bytes();
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_LT(largest, std::size_t{16} << 20);
  }
}

TEST(Orientation, TiffWebPAndPngTakeTheirExifOrientation) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = std::uint16_t{6};
  Bytes tiff_payload = testing::exif_payload(exif);
  const Bytes raw_exif(tiff_payload.begin() + 6, tiff_payload.end());

  // PNG with an eXIf chunk saying 6: turned upright, also when fitted into a box.
  Bytes png = testing::read_bytes(source_png());
  const Bytes chunk = png_chunk("eXIf", raw_exif);
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after IHDR
  auto shown = decode_image("o.png", png, std::nullopt, false);
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_EQ(shown->width, 23u);
  EXPECT_EQ(shown->full_height, 37u);
  auto boxed = decode_image("o.png", png, ImageSize{20, 20}, false);
  ASSERT_TRUE(boxed) << boxed.error().text();
  EXPECT_EQ(boxed->height, 20u);
  EXPECT_EQ(boxed->width, 12u);

  // WebP with the same EXIF block (added by webpmux): turned upright.
  testing::magick(fmt::format("'{}'", source_png().string()), "o.webp");
  testing::write_bytes(testing::scratch_dir() / "o.exif", raw_exif);
  const auto dir = testing::scratch_dir().string();
  const std::string mux = fmt::format(
      "webpmux -set exif '{0}/o.exif' '{0}/o.webp' -o '{0}/o6.webp' >/dev/null 2>&1", dir);
  ASSERT_EQ(std::system(mux.c_str()), 0);
  auto webp = decode_image("o6.webp", testing::read_bytes(testing::scratch_dir() / "o6.webp"),
                           std::nullopt, false);
  ASSERT_TRUE(webp) << webp.error().text();
  EXPECT_EQ(webp->width, 23u);
  EXPECT_EQ(webp->full_height, 37u);

  // TIFF whose orientation tag says 6.
  const Bytes tif =
      testing::magick(fmt::format("'{}' -orient RightTop", source_png().string()), "o6.tif");
  auto tiff = decode_image("o6.tif", tif, std::nullopt, false);
  ASSERT_TRUE(tiff) << tiff.error().text();
  EXPECT_EQ(tiff->width, 23u);
  EXPECT_EQ(tiff->height, 37u);
}

// BigTIFF as libtiff's tiffcp -8 writes it, in both byte orders: its Orientation (6) is read from
// its own IFD layout (64-bit counts and offsets, 20-byte entries) and the picture is turned
// upright as the classic TIFF it was copied from.
TEST(Orientation, BigTiffIsTurnedUprightInEitherByteOrder) {
  const Bytes classic =
      testing::magick(fmt::format("'{}' -orient RightTop", source_png().string()), "turned.tif");
  auto upright = decode_image("turned.tif", classic, std::nullopt, false);
  ASSERT_TRUE(upright) << upright.error().text();
  ASSERT_EQ(upright->width, 23u);
  for (const char* order : {"-L", "-B"}) {
    const Bytes big = testing::tool(fmt::format("tiffcp -8 {} {{dir}}/turned.tif {{out}}", order),
                                    "turned-big.tif");
    ASSERT_GT(big.size(), 16u) << order;
    ASSERT_EQ(big[big[0] == 'I' ? 2 : 3], 0x2B) << order;
    auto image = decode_image("turned-big.tif", big, std::nullopt, false);
    ASSERT_TRUE(image) << order << ": " << image.error().text();
    EXPECT_EQ(image->width, 23u) << order;
    EXPECT_EQ(image->height, 37u) << order;
    EXPECT_EQ(image->full_width, 23u) << order;
    EXPECT_TRUE(image->pixels == upright->pixels) << order;
  }
}

// ImageMagick's pixels of a file as stored, turned a quarter clockwise (what orientation 6 asks).
Bytes magick_rgba_turned(const fs::path& file) {
  const auto out = testing::scratch_dir() / (file.filename().string() + ".turned.rgba");
  const std::string cmd =
      "convert '" + file.string() + "' -rotate 90 -depth 8 rgba:'" + out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return testing::read_bytes(out);
}

// The type and text of the first text chunk whose keyword begins "Raw profile type".
std::optional<std::pair<std::string, Bytes>> raw_profile_chunk(const Bytes& png) {
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::uint32_t size =
        (png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
    const std::string type(png.begin() + pos + 4, png.begin() + pos + 8);
    const Bytes data(png.begin() + pos + 8, png.begin() + pos + 8 + size);
    if (std::string(data.begin(), data.end()).starts_with("Raw profile type")) {
      return std::pair{type, data};
    }
    pos += 12 + size;
  }
  return std::nullopt;
}

// A PNG keeps its EXIF where its writer puts it: the eXIf chunk (ImageMagick's convert of an
// oriented JPEG), or a "Raw profile type exif" or "APP1" text chunk of hexadecimal digits (Exiv2's
// PNG writer, ImageMagick given an APP1 profile), compressed or not. Each says orientation 6, and
// the picture is shown as ImageMagick turns it.
TEST(Orientation, PngExifIsReadFromItsChunkOrItsRawProfileText) {
  const auto dir = testing::scratch_dir();
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = std::uint16_t{6};
  testing::write_bytes(dir / "o6.exif", testing::exif_payload(exif));
  const std::string source = source_png().string();

  // ImageMagick: an oriented JPEG (exiftool sets its tag) converted to PNG.
  testing::magick(fmt::format("'{}' -background white -flatten", source), "o6.jpg");
  const std::string orient =
      fmt::format("exiftool -q -overwrite_original -Orientation#=6 '{}' >/dev/null 2>&1",
                  (dir / "o6.jpg").string());
  ASSERT_EQ(std::system(orient.c_str()), 0);
  testing::magick(fmt::format("'{}'", (dir / "o6.jpg").string()), "magick-exif.png");
  // ImageMagick given the EXIF block as an APP1 profile.
  testing::magick(fmt::format("'{}' -profile 'APP1:{}'", source, (dir / "o6.exif").string()),
                  "magick-app1.png");
  // Exiv2's PNG writer.
  fs::copy_file(source_png(), dir / "exiv2.png", fs::copy_options::overwrite_existing);
  {
    auto image = Exiv2::ImageFactory::open((dir / "exiv2.png").string());
    ASSERT_TRUE(image.get());
    image->readMetadata();
    image->exifData() = exif;
    image->writeMetadata();
  }
  // Exiv2's text, uncompressed in a tEXt chunk.
  const Bytes exiv2_png = testing::read_bytes(dir / "exiv2.png");
  const auto exiv2_chunk = raw_profile_chunk(exiv2_png);
  ASSERT_TRUE(exiv2_chunk) << "Exiv2 wrote no raw profile";
  ASSERT_EQ(exiv2_chunk->first, "zTXt");
  const std::string keyword = "Raw profile type exif";
  ASSERT_EQ(std::string(exiv2_chunk->second.begin(), exiv2_chunk->second.begin() + 21), keyword);
  Bytes text(keyword.begin(), keyword.end());
  text.push_back(0);
  {
    const Bytes& z = exiv2_chunk->second;
    Bytes inflated(1 << 16);
    uLongf length = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &length, z.data() + 23, z.size() - 23), Z_OK);
    testing::append(text, {inflated.data(), length});
  }
  Bytes plain_text = testing::read_bytes(source_png());
  const Bytes chunk = png_chunk("tEXt", text);
  plain_text.insert(plain_text.begin() + 33, chunk.begin(), chunk.end());
  testing::write_bytes(dir / "text.png", plain_text);

  struct Case {
    const char* file;
    std::optional<std::string> text_chunk;  // the raw profile's chunk; none: the eXIf chunk
  };
  // ImageMagick compresses a raw profile or not, as it finds shorter ("": either).
  for (const Case& c : {Case{"magick-exif.png", std::nullopt}, Case{"magick-app1.png", ""},
                        Case{"exiv2.png", "zTXt"}, Case{"text.png", "tEXt"}}) {
    SCOPED_TRACE(c.file);
    const Bytes png = testing::read_bytes(dir / c.file);
    ASSERT_FALSE(png.empty());
    const auto in_text = raw_profile_chunk(png);
    ASSERT_EQ(in_text.has_value(), c.text_chunk.has_value());
    if (c.text_chunk && !c.text_chunk->empty()) EXPECT_EQ(in_text->first, *c.text_chunk);
    auto image = decode_image(c.file, png, std::nullopt, false);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->width, 23u);
    EXPECT_EQ(image->height, 37u);
    EXPECT_LT(testing::mean_abs_diff(image->pixels, magick_rgba_turned(dir / c.file)), 0.5);
  }
}

// Raw profiles that do not read whole are no EXIF: the picture shows as stored, and nothing is
// allocated for what a profile only declares.
TEST(Orientation, DamagedRawProfilesLeaveThePictureAsStored) {
  const auto with_text = [](const char* type, const Bytes& text, bool cut = false) {
    Bytes data;
    testing::append(data, "Raw profile type exif", 21);
    data.push_back(0);
    if (std::string_view(type) == "zTXt") {
      data.push_back(0);  // deflate
      uLongf length = compressBound(text.size());
      Bytes packed(length);
      compress2(packed.data(), &length, text.data(), text.size(), 9);
      packed.resize(cut ? length / 2 : length);
      testing::append(data, packed);
    } else {
      testing::append(data, text);
    }
    Bytes png = testing::read_bytes(source_png());
    const Bytes chunk = png_chunk(type, data);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
  };
  const auto text_of = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = std::uint16_t{6};
  std::string hex;
  for (const std::uint8_t b : testing::exif_payload(exif)) hex += fmt::format("{:02x}", b);
  const std::string good = fmt::format("\nexif\n{:8}\n{}\n", hex.size() / 2, hex);
  // 16 MiB of digits that inflate from a few kilobytes.
  const Bytes bomb = text_of("\nexif\n 33554432\n" + std::string(std::size_t{16} << 20, '0'));
  struct Case {
    const char* name;
    Bytes png;
  };
  const Case cases[] = {
      {"a length past any limit",
       with_text("tEXt", text_of("\nexif\n99999999999999999999\n" + hex))},
      {"more bytes than its digits",
       with_text("tEXt", text_of(fmt::format("\nexif\n{}\n{}", hex.size(), hex)))},
      {"a character that is no digit", with_text("tEXt", text_of("\nexif\n4\n45x8\n"))},
      {"no length", with_text("tEXt", text_of("\nexif\n\n" + hex))},
      {"a stream that inflates past the limit", with_text("zTXt", bomb)},
      {"a stream cut short", with_text("zTXt", text_of(good), true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t largest = 0;
    std::expected<DecodedImage, DecodeError> image;
    {
      const rk::testing::LargestAllocation watch;
      image = decode_image("damaged.png", c.png, std::nullopt, false);
      largest = watch.bytes();
    }
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->width, 37u);
    EXPECT_LT(largest, std::size_t{8} << 20);
  }
  // The same text whole turns the picture.
  auto turned = decode_image("good.png", with_text("zTXt", text_of(good)), std::nullopt, false);
  ASSERT_TRUE(turned) << turned.error().text();
  EXPECT_EQ(turned->width, 23u);
}

TEST(Profiles, EmbeddedIccProfilesDescribeTheColours) {
  const auto p3 = testing::scratch_dir() / "p3.icc";
  testing::write_bytes(p3, testing::rgb_profile(testing::kP3Primaries));
  for (const char* name : {"p3_16.png", "p3.tif", "p3.webp"}) {
    const Bytes file = testing::magick(
        fmt::format("'{}' -depth 16 -profile '{}'", source_png().string(), p3.string()), name);
    auto image = decode_image(name, file, std::nullopt, false);
    ASSERT_TRUE(image) << name << ": " << image.error().text();
    EXPECT_TRUE(image->colour.needs_conversion) << name;
    EXPECT_EQ(image->pixel_format, PixelFormat::Rgba8);
  }
}

// A PNG that carries an sRGB chunk beside its profile, before it or after it: the profile
// describes the colours, whether the file is interlaced (libpng reads it) or not (the one-pass
// road), and both give the same pixels.
TEST(Profiles, AnSrgbChunkBesideTheProfileYieldsToItInterlacedOrNot) {
  const auto p3 = testing::scratch_dir() / "p3-beside-srgb.icc";
  testing::write_bytes(p3, testing::rgb_profile(testing::kP3Primaries));
  const Bytes srgb = testing::png_chunk("sRGB", {0});
  // The sRGB chunk right after IHDR, or right after the iCCP chunk that follows IHDR.
  const auto with_srgb = [&srgb](const Bytes& png, bool after_profile) {
    std::size_t at = 33;
    if (after_profile)
      at += 12 + ((png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]);
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), srgb.begin(), srgb.end());
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
    return out;
  };
  std::optional<DecodedImage> first;
  for (const bool interlaced : {false, true}) {
    const std::string name = interlaced ? "beside-adam7.png" : "beside.png";
    const Bytes png = testing::magick(
        fmt::format("-size 64x48 gradient:orange-navy -depth 8 -define png:color-type=2 "
                    "-profile '{}' {}",
                    p3.string(), interlaced ? "-interlace PNG" : ""),
        name);
    ASSERT_GT(png.size(), 41u) << name;
    ASSERT_EQ(png[28], interlaced ? 1 : 0) << name;
    ASSERT_EQ(std::memcmp(&png[37], "iCCP", 4), 0) << name;  // right after IHDR
    for (const bool after_profile : {false, true}) {
      const std::string what = name + (after_profile ? ", sRGB after iCCP" : ", sRGB before iCCP");
      auto image = decode_image(name, with_srgb(png, after_profile), std::nullopt, false);
      ASSERT_TRUE(image) << what << ": " << image.error().text();
      EXPECT_TRUE(image->colour.needs_conversion) << what;
      EXPECT_GT(image->colour.matrix[0], 1.1f) << what;  // P3 red lies outside sRGB
      if (!first) {
        first = std::move(*image);
        continue;
      }
      EXPECT_EQ(image->colour, first->colour) << what;
      EXPECT_TRUE(image->pixels == first->pixels) << what;
    }
  }
}
}  // namespace
}  // namespace rk::decode
