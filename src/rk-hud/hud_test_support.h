#pragma once
// Test support for rk-hud: the pinned font files (fonts-dejavu-core), pixel access, and golden
// pictures compared with the PNGs committed in testdata/. RK_UPDATE_GOLDENS=1 rewrites the
// goldens instead of comparing; a mismatch leaves the drawn picture beside the test binary as
// NAME.actual.png for a look.

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"
#include "support/testdata.h"

namespace rk::hud::testing {

using Px = std::array<std::uint8_t, 4>;
// The dark theme's panel colour, the usual background of a drawn element.
inline constexpr std::uint32_t kPanel = HudPalette::dark().panel;

inline const std::filesystem::path kPinnedRegular =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path kPinnedBold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// DejaVu Sans alone (semibold and bold emboldened from it), or with its bold face as the
// semibold and the bold, as fontconfig finds them on a plain Debian system.
inline HudFonts pinned_fonts(bool with_bold = true) {
  auto regular = HudFace::load(kPinnedRegular);
  EXPECT_TRUE(regular) << kPinnedRegular;
  HudFonts fonts{std::move(*regular), std::nullopt, std::nullopt, HudPalette::dark(), nullptr};
  if (with_bold) {
    fonts.semibold = HudFace::load(kPinnedBold);
    fonts.bold = HudFace::load(kPinnedBold);
  }
  return fonts;
}

// Fonts whose regular face has no line metrics: a one-glyph bitmap font (BDF), which FreeType
// parses but cannot scale. Written under the test's temporary folder.
inline HudFonts fonts_without_line_metrics() {
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string("rk-hud-bitmap-font-") +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bdf");
  std::FILE* f = std::fopen(path.c_str(), "w");
  EXPECT_TRUE(f);
  std::fputs(
      "STARTFONT 2.1\nFONT -rk-test-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
      "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\n"
      "ENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 8 0\n"
      "BBX 8 8 0 0\nBITMAP\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nENDCHAR\nENDFONT\n",
      f);
  std::fclose(f);
  auto face = HudFace::load(path);
  std::filesystem::remove(path);
  EXPECT_TRUE(face);
  EXPECT_FALSE(face->line_metrics());
  return HudFonts{std::move(*face), std::nullopt, std::nullopt, HudPalette::dark(), nullptr};
}

inline std::array<std::uint8_t, 4> pixel(const HudBitmap& b, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = b.pixels.data() + (std::size_t{y} * b.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline std::filesystem::path golden_path(const std::string& name) {
  return rk::testing::source_root() / "src" / "rk-hud" / "testdata" / (name + ".png");
}

inline bool write_png(const std::filesystem::path& path, const HudBitmap& b) {
  return stbi_write_png(path.c_str(), int(b.width), int(b.height), 4, b.pixels.data(),
                        int(b.width) * 4) != 0;
}

// The picture equals the committed golden NAME.png byte for byte.
inline void expect_golden(const HudBitmap& b, const std::string& name) {
  const auto path = golden_path(name);
  if (const char* update = std::getenv("RK_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    ASSERT_TRUE(write_png(path, b)) << path;
    return;
  }
  int w = 0, h = 0, n = 0;
  stbi_uc* golden = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_TRUE(golden) << "no golden " << path;
  const bool same = std::uint32_t(w) == b.width && std::uint32_t(h) == b.height &&
                    std::equal(b.pixels.begin(), b.pixels.end(), golden);
  stbi_image_free(golden);
  if (!same) write_png(name + ".actual.png", b);
  EXPECT_TRUE(same) << name << ": drawn " << b.width << "x" << b.height << ", golden " << w << "x"
                    << h << " (drawn picture left as " << name << ".actual.png)";
}

}  // namespace rk::hud::testing
