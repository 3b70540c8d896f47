// Installed fonts by family: DejaVu Sans comes with the system's fonts package.
#include "rk-platform/system_fonts.h"

#include <gtest/gtest.h>

namespace rk::platform {
namespace {

TEST(SystemFonts, DejaVuSansIsFoundInBothWeights) {
  const auto regular = installed_font_file("DejaVu Sans", FontWeight::Regular);
  const auto bold = installed_font_file("dejavu sans", FontWeight::Bold);
  ASSERT_TRUE(regular);
  ASSERT_TRUE(bold);
  EXPECT_EQ(regular->filename(), "DejaVuSans.ttf");
  EXPECT_EQ(bold->filename(), "DejaVuSans-Bold.ttf");
}

TEST(SystemFonts, AFamilyThatIsNotInstalledIsNotReplacedByASubstitute) {
  EXPECT_FALSE(installed_font_file("No Such Family Anywhere", FontWeight::Regular));
  EXPECT_FALSE(installed_font_file("", FontWeight::Bold));
}

TEST(SystemFonts, GenericFamiliesResolveToAnInstalledOne) {
  const auto sans = resolved_font_family("sans-serif");
  ASSERT_TRUE(sans);
  EXPECT_EQ(*sans, "DejaVu Sans");
  // DejaVu has no semibold face: the HUD then takes its bold one.
  EXPECT_FALSE(installed_font_file(*sans, FontWeight::Semibold));
  EXPECT_TRUE(installed_font_file(*sans, FontWeight::Bold));
}

}  // namespace
}  // namespace rk::platform
