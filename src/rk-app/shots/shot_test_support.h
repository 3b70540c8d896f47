#pragma once
// Helpers of the screenshot tests: the pinned HUD fonts, a scratch folder per test, and the
// comparison with the committed pictures in testdata/ (every pixel within 2 levels a channel).
// RK_UPDATE_GOLDENS=1 writes the pictures anew instead; look at them before committing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rk-hud/hud_fonts.h"
#include "rk-platform/test_processes.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app::test {

using rk::ui::test::Picture;

// DejaVu Sans with its bold face as the semibold and the bold, in the dark HUD colours.
inline rk::hud::HudFonts pinned_hud_fonts() {
  auto regular = rk::hud::HudFace::load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_TRUE(regular);
  rk::hud::HudFonts fonts{std::move(*regular), std::nullopt, std::nullopt,
                          rk::hud::HudPalette::dark(), nullptr};
  fonts.semibold = rk::hud::HudFace::load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  fonts.bold = rk::hud::HudFace::load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  return fonts;
}

// A fresh folder removed afterwards: the platform tests' own.
using rk::platform::testing::ScratchFolder;

inline std::filesystem::path golden_file(const std::string& name) {
  return std::filesystem::path(RK_SOURCE_ROOT) / "src/rk-app/shots/testdata" / (name + ".png");
}

// Every pixel of `actual` within 2 levels a channel of the committed picture NAME.png.
inline void expect_like_golden(const Picture& actual, const std::string& name,
                               const std::filesystem::path& actual_folder) {
  const auto actual_file = actual_folder / (name + ".png");
  ASSERT_TRUE(rk::ui::test::write_png(actual_file, actual));
  if (const char* update = std::getenv("RK_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    ASSERT_TRUE(rk::ui::test::write_png(golden_file(name), actual));
  }
  const auto golden = rk::ui::test::read_png(golden_file(name));
  ASSERT_TRUE(golden) << "no picture " << golden_file(name) << "; the rendering is at "
                      << actual_file;
  ASSERT_EQ(golden->width, actual.width);
  ASSERT_EQ(golden->height, actual.height);
  std::size_t off = 0, first = actual.rgba.size();
  for (std::size_t i = 0; i < actual.rgba.size(); ++i) {
    if (std::abs(int(actual.rgba[i]) - int(golden->rgba[i])) > 2) {
      if (first == actual.rgba.size()) first = i;
      ++off;
    }
  }
  EXPECT_EQ(off, 0u) << off << " channel values differ from " << golden_file(name)
                     << " by more than 2, the first at pixel (" << first / 4 % actual.width << ", "
                     << first / 4 / actual.width << "); the rendering is at " << actual_file;
}

}  // namespace rk::app::test
