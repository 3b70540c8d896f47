// Grey and CMYK stills with an embedded profile of their own colour space, made by ImageMagick,
// are shown as ImageMagick's own conversion of the same file to sRGB shows them: a CMYK JPEG with
// a SWOP print profile, and grey JPEG, TIFF, PNG, JPEG XL and AVIF files with a grey profile of
// gamma 1.8.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "rk-decode/decode_entry.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Debian's libgs-common ships the print profile (Artifex's SWOP profile) and an sRGB profile.
const fs::path kProfiles = "/usr/share/color/icc/ghostscript";

constexpr int kPatch = 16;  // patches are 16 x 16 pixels, side by side

// ImageMagick's conversion of a file to sRGB through its embedded profile, as RGBA8: relative
// colorimetric with black point compensation.
Bytes magick_srgb(const fs::path& file) {
  const auto out = testing::scratch_dir() / (file.filename().string() + ".srgb.rgba");
  const std::string cmd = fmt::format(
      "convert '{}' -intent relative -black-point-compensation -profile '{}' -depth 8 rgba:'{}' "
      "2>/dev/null",
      file.string(), (kProfiles / "srgb.icc").string(), out.string());
  if (std::system(cmd.c_str()) != 0) return {};
  return testing::read_bytes(out);
}

struct Still {
  std::string name;
  std::string patches;  // ImageMagick's canvases, one a patch
  std::string encode;   // what turns them, put side by side, into the file
  // A lossless re-encoding of ImageMagick's file into another format, `{in}` to `{out}`, for the
  // formats ImageMagick does not write; the reference stays ImageMagick's file.
  std::string recode = "";
};

TEST(ProfileConversion, GreyAndCmykStillsShowAsTheirProfileGives) {
  if (!fs::exists(kProfiles / "default_cmyk.icc")) {
    GTEST_SKIP() << "no SWOP profile: install Debian's libgs-common";
  }
  const fs::path grey18 = testing::scratch_dir() / "grey18.icc";
  testing::write_bytes(grey18, testing::grey_profile(1.8));
  const std::string grey_patches = "xc:'gray(96)' xc:'gray(32)' xc:'gray(192)'";
  const std::string grey_encode = fmt::format("-colorspace Gray -profile '{}'", grey18.string());
  const Still stills[] = {
      {"swop.jpg", "xc:'rgb(0,0,255)' xc:'rgb(96,96,96)' xc:'rgb(200,40,30)' xc:white",
       fmt::format("-profile '{}' -profile '{}' -quality 100 -sampling-factor 1x1",
                   (kProfiles / "srgb.icc").string(), (kProfiles / "default_cmyk.icc").string())},
      {"grey18.jpg", grey_patches, grey_encode + " -quality 100"},
      {"grey18.tif", grey_patches, grey_encode},
      {"grey18.png", grey_patches, grey_encode},
      {"grey18.jxl", grey_patches, grey_encode, "cjxl -d 0 '{in}' '{out}' >/dev/null 2>&1"},
      {"grey18.avif", grey_patches, grey_encode,
       "avifenc -l --yuv 400 '{in}' '{out}' >/dev/null 2>&1"},
  };
  std::string table = "| file | patch | shown | reference |\n";
  for (const Still& still : stills) {
    SCOPED_TRACE(still.name);
    const std::string made = still.recode.empty() ? still.name : still.name + ".png";
    Bytes file = testing::magick(
        fmt::format("-size {}x{} {} +append {}", kPatch, kPatch, still.patches, still.encode),
        made);
    ASSERT_FALSE(file.empty()) << "ImageMagick made no " << made;
    if (!still.recode.empty()) {
      const fs::path out = testing::scratch_dir() / still.name;
      const std::string recode = fmt::format(
          fmt::runtime(still.recode), fmt::arg("in", (testing::scratch_dir() / made).string()),
          fmt::arg("out", out.string()));
      ASSERT_EQ(std::system(recode.c_str()), 0) << recode;
      file = testing::read_bytes(out);
    }
    const Bytes reference = magick_srgb(testing::scratch_dir() / made);
    auto image = decode_image(still.name, file, std::nullopt, false);
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(reference.size(), image->pixels.size());
    EXPECT_FALSE(image->colour.needs_conversion);  // the pixels are sRGB now
    const std::uint32_t patches = image->width / kPatch;
    for (std::uint32_t patch = 0; patch < patches; ++patch) {
      const std::uint32_t x = patch * kPatch + kPatch / 2, y = kPatch / 2;
      const std::uint8_t* shown = testing::pixel_at(*image, x, y);
      const std::uint8_t* ref = &reference[(std::size_t{y} * image->width + x) * 4];
      table += fmt::format("| {} | {} | {},{},{} | {},{},{} |\n", still.name, patch, shown[0],
                           shown[1], shown[2], ref[0], ref[1], ref[2]);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(shown[c], ref[c], 3) << "patch " << patch << " channel " << c;
      }
    }
  }
  std::fputs(table.c_str(), stdout);
}

}  // namespace
}  // namespace rk::decode
