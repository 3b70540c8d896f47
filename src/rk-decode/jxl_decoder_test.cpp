// JPEG XL through libjxl: the conformance suite's cases (their sizes, reference pixels, the CMYK
// refusal, first frames of animations), files made by cjxl, and damaged input.

#include "rk-decode/jxl_decoder.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "rk-decode/decode_entry.h"
#include "rk-decode/stills_test_fixtures.h"
#include "support/testdata.h"

namespace rk::decode {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path conformance_dir() { return rk::testing::outside_testdata() / "jxl" / "testcases"; }

// The stored size jxlinfo reports ("JPEG XL image, 2048x2560, ..."), for the cases that have no
// reference picture.
std::optional<ImageSize> jxlinfo_size(const fs::path& file) {
  // The single quotes keep a path with spaces as one shell argument. Without jxlinfo installed the
  // shell writes nothing to stdout, so the search below finds no lead and the result is nullopt.
  const std::string cmd = "jxlinfo '" + file.string() + "' 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) text += buf;
  pclose(pipe);
  for (const char* lead : {"JPEG XL image, ", "JPEG XL animation, "}) {
    const auto at = text.find(lead);
    if (at == std::string::npos) continue;
    unsigned w = 0, h = 0;
    // Reading starts just past the lead, so "JPEG XL image, 2048x2560, ..." gives w = 2048 and h =
    // 2560. Both numbers must parse; otherwise the next lead is tried.
    if (std::sscanf(text.c_str() + at + std::strlen(lead), "%ux%u", &w, &h) == 2) {
      return ImageSize{w, h};
    }
  }
  return std::nullopt;
}

// The suite's cases that carry a bitstream, by folder name.
std::vector<std::string> conformance_cases() {
  std::vector<std::string> names;
  // With an error code a missing folder gives an empty range instead of an exception. That matters
  // because this list is built while gtest registers its tests, before one of them could report
  // the problem.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(conformance_dir(), ec)) {
    if (fs::exists(entry.path() / "input.jxl")) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting keeps the test order the same from run to
  // run.
  std::sort(names.begin(), names.end());
  // Without its cases the suite would have nothing to run: one case stands for the missing data
  // and fails, naming the folder.
  if (names.empty()) names.push_back("no_cases_found");
  return names;
}

nlohmann::json case_json(const std::string& name) {
  std::ifstream file(conformance_dir() / name / "test.json");
  return nlohmann::json::parse(file);
}

class JxlConformance : public ::testing::TestWithParam<std::string> {};

TEST_P(JxlConformance, DecodesAtItsSize) {
  const std::string name = GetParam();
  const fs::path dir = conformance_dir() / name;
  rk::testing::outside_file(fs::path("jxl") / "testcases" / name / "input.jxl");
  // A failure recorded by the lookup ends the test here, before case_json: parsing a test.json
  // that could not be opened throws. The placeholder name "no_cases_found" has neither file.
  if (HasFailure()) return;
  const auto json = case_json(name);
  bool cmyk = false;
  for (const auto& type : json["extra_channel_type"]) cmyk = cmyk || type == "Black";

  const Bytes bytes = testing::read_bytes(dir / "input.jxl");
  // Cases without a reference picture are large: they are checked through a box, which keeps
  // the full size in full_width and full_height.
  const bool has_ref = fs::exists(dir / "ref.png");
  auto image = decode_image(name + ".jxl", bytes,
                            has_ref ? std::nullopt : std::optional(ImageSize{256, 256}), false);
  // The refusal is the expected result for a case with a "Black" extra channel. There is no image
  // to measure then, so the test ends here.
  if (cmyk) {
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message(), "JXL CMYK unsupported");
    return;
  }
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->format_label, "JXL");
  EXPECT_FALSE(image->fallback_note);
  EXPECT_FALSE(image->is_preview);
  EXPECT_EQ(image->peak, 1.0f);

  int w = 0, h = 0, n = 0;
  stbi_uc* ref = nullptr;
  if (has_ref) {
    const Bytes png = testing::read_bytes(dir / "ref.png");
    // The last argument makes stb expand every picture to four channels, so ref holds w x h x 4
    // bytes whatever the PNG stores; n only receives the stored channel count.
    ref = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
    ASSERT_NE(ref, nullptr);
  } else {
    const auto size = jxlinfo_size(dir / "input.jxl");
    ASSERT_TRUE(size);
    w = static_cast<int>(size->width);
    h = static_cast<int>(size->height);
  }
  EXPECT_EQ(image->full_width, static_cast<std::uint32_t>(w));
  EXPECT_EQ(image->full_height, static_cast<std::uint32_t>(h));
  if (!has_ref) {
    // The longer side fills the box but is not enlarged to reach it: 2048 x 2560 must come out
    // with a longer side of 256, while a longer side of 200 stays 200.
    EXPECT_EQ(std::max(image->width, image->height), std::min(256, std::max(w, h)));
  }
  // Reference pictures in sRGB: the decode matches them closely. (libjxl 0.7 synthesises the
  // noise of the "noise" case differently from the reference decoder.)
  const bool srgb_reference =
      json["sha256sums"].value("reference.icc", "") ==
          "80a1d9ea2892c89ab10a05fcbd1d752069557768fac3159ecd91c33be0d74a19" &&
      name != "noise";
  // The sizes are compared again because the EXPECTs above let the test go on after a mismatch,
  // and the pixel comparison needs two buffers of equal length.
  if (ref && srgb_reference && image->width == static_cast<std::uint32_t>(w) &&
      image->height == static_cast<std::uint32_t>(h)) {
    const double diff = testing::mean_abs_diff(
        image->pixels, std::span<const std::uint8_t>(ref, static_cast<std::size_t>(w) * h * 4));
    EXPECT_LT(diff, 1.5);
  }
  // Frees the buffer stb allocated; for a case without a reference picture ref is null, which is
  // accepted.
  stbi_image_free(ref);
}

// The folder name becomes the test's name suffix. gtest takes only letters, digits and underscores
// there, so a folder named with a hyphen or a dot would stop registration.
INSTANTIATE_TEST_SUITE_P(Suite, JxlConformance, ::testing::ValuesIn(conformance_cases()),
                         [](const auto& info) { return info.param; });

TEST(DecodeJxl, ConformanceSuiteHoldsStillsAnimationsAndCmyk) {
  int stills = 0, animations = 0, cmyk = 0;
  for (const auto& name : conformance_cases()) {
    rk::testing::outside_file(fs::path("jxl") / "testcases" / name / "test.json");
    if (HasFailure()) return;
    const auto json = case_json(name);
    // Adds one for each "Black" channel, so this counts channels rather than cases. The CMYK case
    // is also counted below as a still or an animation, by its number of frames.
    for (const auto& type : json["extra_channel_type"]) cmyk += type == "Black";
    (json["frames"].size() > 1 ? animations : stills)++;
  }
  // Stills have a lower bound only, so more of them may be added to the folder; the animation and
  // CMYK counts must match exactly.
  EXPECT_GE(stills, 20);
  EXPECT_EQ(animations, 3);
  EXPECT_EQ(cmyk, 1);
}

TEST(DecodeJxl, OrientationIsAppliedByTheDecoderOnly) {
  // sunset_logo is stored 1386 x 924 with orientation 7.
  const Bytes bytes = testing::read_bytes(rk::testing::outside_file("jxl/testcases/sunset_logo/input.jxl"));
  auto image = decode_jxl({bytes, std::nullopt, false});
  ASSERT_TRUE(image) << image.error().text();
  // Orientation 7 swaps the sides, so 1386 x 924 becomes 924 x 1386. Turning the picture a second
  // time would swap them back and fail here.
  EXPECT_EQ(image->width, 924u);
  EXPECT_EQ(image->height, 1386u);
  auto boxed = decode_jxl({bytes, ImageSize{100, 100}, false});
  ASSERT_TRUE(boxed);
  // The box limits the turned picture: 924 x 100 / 1386 = 66.7, rounded to 67. The full size still
  // reports the turned height before scaling.
  EXPECT_EQ(boxed->width, 67u);
  EXPECT_EQ(boxed->height, 100u);
  EXPECT_EQ(boxed->full_height, 1386u);
}

TEST(DecodeJxl, GreyAlphaAndColourFilesMadeByCjxl) {
  const Bytes grey = testing::tool(
      "convert -size 24x16 xc:'graya(40%,0.5)' PNG32:{dir}/ga.png && cjxl -d 0 {dir}/ga.png {out}",
      "grey-alpha.jxl");
  ASSERT_FALSE(grey.empty());
  auto image = decode_bytes(grey, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->format_label, "JXL");
  EXPECT_EQ(image->width, 24u);
  const auto* p = testing::pixel_at(*image, 5, 5);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  // 40% of 255 is 102, and half alpha is 127.5, hence 128 with a tolerance of 1. Distance 0 is
  // lossless, so the tolerances only cover rounding, and the three colour channels must agree
  // exactly.
  EXPECT_NEAR(p[0], 102, 2);
  EXPECT_NEAR(p[3], 128, 1);

  const Bytes colour = testing::tool(
      "convert -size 64x40 gradient:red-blue PNG24:{dir}/c.png && cjxl -d 1 {dir}/c.png {out}",
      "colour.jxl");
  ASSERT_FALSE(colour.empty());
  auto lossy = decode_image("c.jxl", colour, ImageSize{32, 32}, false);
  ASSERT_TRUE(lossy) << lossy.error().text();
  // 64 x 40 in a 32 x 32 box is limited by its width: both sides halve, to 32 x 20.
  EXPECT_EQ(lossy->width, 32u);
  EXPECT_EQ(lossy->height, 20u);
  // The gradient runs from red at the top to blue at the bottom, so the first row must still be
  // strongly red. The source has no alpha, which must read as 255.
  EXPECT_GT(testing::pixel_at(*lossy, 16, 0)[0], 200);
  EXPECT_EQ(testing::pixel_at(*lossy, 16, 0)[3], 255);
}

TEST(DecodeJxl, DamagedInputGivesErrors) {
  using namespace std::string_view_literals;
  // These two bytes are the signature of a bare JPEG XL codestream: enough to recognise the
  // format, with no header behind them.
  const Bytes bare = {0xFF, 0x0A};
  auto header = decode_image("x.jxl", bare, std::nullopt, false);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().message(), "reader ended before parsing image header");

  const Bytes file = testing::read_bytes(rk::testing::outside_file("jxl/testcases/bicycles/input.jxl"));
  ASSERT_GT(file.size(), 1000u);
  auto cut = decode_jxl({std::span(file).first(file.size() / 2), std::nullopt, false});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "jxl data ends before the first frame is complete");
  // Twelve bytes must give an error too, but its text is left open.
  auto head = decode_jxl({std::span(file).first(12), std::nullopt, false});
  ASSERT_FALSE(head);

  // Mutations of a small file: an image or an error, never a crash.
  const Bytes small = testing::tool(
      "convert -size 19x13 gradient:red-blue PNG24:{dir}/m.png && cjxl -d 2 {dir}/m.png {out}",
      "mutate.jxl");
  ASSERT_FALSE(small.empty());
  // The fixed seed repeats the same 200 mutations on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    Bytes b = small;
    if (i % 2) {
      // Offsets run from 2 to size - 1, which leaves the first two bytes alone. The XOR value is 1
      // to 255, so each step really alters the byte it hits.
      for (int k = 0; k < 3; ++k) b[2 + rng() % (b.size() - 2)] ^= 1 + rng() % 255;
    } else {
      // The new length is 2 to size - 1, so the file always loses at least one byte.
      b.resize(2 + rng() % (b.size() - 2));
    }
    auto result = decode_image("m.jxl", b, std::nullopt, false);
    if (!result) {
      ++refused;
      EXPECT_FALSE(result.error().text().empty());
    } else {
      // Damaged data that still decodes must come with a complete RGBA buffer for the size it
      // reports.
      EXPECT_EQ(result->pixels.size(), std::size_t{result->width} * result->height * 4);
    }
  }
  // Only the 100 even rounds shorten the file, so passing this bound also takes at least one
  // refusal among the rounds with altered bytes.
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace rk::decode
