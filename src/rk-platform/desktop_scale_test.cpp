/*
 * Checks how desktop_scale_from turns the text of GDK_SCALE and of the X resources into one scale
 * factor. Both inputs are passed as strings, so neither a display nor the real environment is
 * touched. One table holds the inputs with the expected scale, and a single loop runs it. A new
 * rule needs just a new row.
 */
#include "rk-platform/desktop_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rk::platform {
namespace {

// An input of nullopt means the source is missing, which differs from an empty string: the rows
// test both for GDK_SCALE.
struct ScaleCase {
  const char* name;
  std::optional<std::string> gdk_scale;
  std::optional<std::string> resources;
  float scale;
};

// The X resources as xrdb leaves them on the root window: one "name:\tvalue" a line.
std::string resources_with(const std::string& lines) {
  // Puts the tested entries between two unrelated ones, so the parser has to find them in the
  // middle. Entries passed in must end with their own newline, or the last one would run into
  // Xft.antialias.
  return "Xcursor.size:\t24\n" + lines + "Xft.antialias:\t1\n";
}

TEST(DesktopScale, FollowsGdkScaleThenXftDpi) {
  // The dpi rows expect dpi / 96: 144 gives 1.5 and 120 gives 1.25, while 100 (about 1.04) is
  // expected to settle at 1. The garbage row states its length of 15 because a zero byte inside
  // would otherwise end the string early.
  const ScaleCase cases[] = {
      {"nothing set", std::nullopt, std::nullopt, 1.0f},
      {"resources without Xft.dpi", std::nullopt, resources_with(""), 1.0f},
      {"96 dpi", std::nullopt, resources_with("Xft.dpi:\t96\n"), 1.0f},
      {"192 dpi", std::nullopt, resources_with("Xft.dpi:\t192\n"), 2.0f},
      {"144 dpi", std::nullopt, resources_with("Xft.dpi:\t144\n"), 1.5f},
      {"120 dpi", std::nullopt, resources_with("Xft.dpi:\t120\n"), 1.25f},
      {"a fraction of a dpi", std::nullopt, resources_with("Xft.dpi:\t191.5\n"), 2.0f},
      {"near a step rounds to it", std::nullopt, resources_with("Xft.dpi:\t100\n"), 1.0f},
      {"a wildcard entry counts as Xft's", std::nullopt, resources_with("*dpi:\t192\n"), 2.0f},
      {"another program's dpi does not", std::nullopt, resources_with("XTerm*dpi:\t192\n"), 1.0f},
      {"the last entry wins", std::nullopt, resources_with("Xft.dpi:\t96\nXft.dpi:\t192\n"), 2.0f},
      {"below 96 stays 1", std::nullopt, resources_with("Xft.dpi:\t72\n"), 1.0f},
      {"huge is 4", std::nullopt, resources_with("Xft.dpi:\t100000\n"), 4.0f},
      {"1e308 is 4", std::nullopt, resources_with("Xft.dpi:\t1e308\n"), 4.0f},
      {"not a number", std::nullopt, resources_with("Xft.dpi:\tlarge\n"), 1.0f},
      {"zero", std::nullopt, resources_with("Xft.dpi:\t0\n"), 1.0f},
      {"negative", std::nullopt, resources_with("Xft.dpi:\t-192\n"), 1.0f},
      {"garbage bytes", std::nullopt, std::string("\xff\x00:\n:::\nXft.dpi", 15), 1.0f},
      {"GDK_SCALE alone", "2", std::nullopt, 2.0f},
      {"GDK_SCALE overrides Xft.dpi", "1", resources_with("Xft.dpi:\t192\n"), 1.0f},
      {"GDK_SCALE is not multiplied by it", "2", resources_with("Xft.dpi:\t192\n"), 2.0f},
      {"GDK_SCALE is a whole number", "1.5", resources_with("Xft.dpi:\t192\n"), 1.0f},
      {"GDK_SCALE's leading digits", " 3x", std::nullopt, 3.0f},
      {"GDK_SCALE empty is unset", "", resources_with("Xft.dpi:\t192\n"), 2.0f},
      {"GDK_SCALE 0 is unset", "0", resources_with("Xft.dpi:\t144\n"), 1.5f},
      {"GDK_SCALE negative is unset", "-2", std::nullopt, 1.0f},
      {"GDK_SCALE not a number is unset", "two", resources_with("Xft.dpi:\t192\n"), 2.0f},
      {"GDK_SCALE huge is 4", "99999999999999999999999", std::nullopt, 4.0f},
  };
  // Exact float comparison works as the expected scales are exactly representable; the name tells
  // which row failed.
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(desktop_scale_from(c.gdk_scale, c.resources), c.scale) << c.name;
  }
}

}  // namespace
}  // namespace rk::platform
