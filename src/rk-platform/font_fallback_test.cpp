/*
 * Runs the lookup against the machine's real fontconfig setup, so the expected file names hold
 * only where the DejaVu fonts are installed and are the sans-serif default.
 */
#include "rk-platform/font_fallback.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rk::platform {
namespace {

TEST(FontFallback, SansSerifStartsWithTheInstalledDefaultAndEndsAtTheLimit) {
  const auto faces = font_fallback_faces("sans-serif", 8);
  ASSERT_FALSE(faces.empty());
  EXPECT_LE(faces.size(), 8u);
  EXPECT_EQ(faces.front().file.filename(), "DejaVuSans.ttf");
  for (const FontFace& f : faces) EXPECT_TRUE(std::filesystem::exists(f.file)) << f.file;
  // A limit of 1 must give exactly one face, while 0 returns before fontconfig is asked.
  EXPECT_EQ(font_fallback_faces("sans-serif", 1).size(), 1u);
  EXPECT_TRUE(font_fallback_faces("sans-serif", 0).empty());
}

TEST(FontFallback, AFamilyNotInstalledGetsASubstitute) {
  // The sort ranks what is installed, so an unknown name still yields faces.
  const auto faces = font_fallback_faces("No Such Family Anywhere", 4);
  ASSERT_FALSE(faces.empty());
  EXPECT_TRUE(std::filesystem::exists(faces.front().file));
}

TEST(FontFallback, ANamedFamilyComesFirst) {
  const auto faces = font_fallback_faces("DejaVu Serif", 4);
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(faces.front().file.filename(), "DejaVuSerif.ttf");
}

}  // namespace
}  // namespace rk::platform
