// Stills whose colours a plain RGB description does not cover, made by ImageMagick, shown by the
// core on the real renderer off screen: a CMYK JPEG with a SWOP print profile and a grey JPEG with
// a grey profile (both converted when they are decoded), and PNGs whose gAMA chunk is their only
// colour description (converted by the renderer). Each flat picture must show the value
// ImageMagick's own conversion of the same file to sRGB gives.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "rk-app-core/playback/colour_rig_test_support.h"
#include "rk-media/media_test_clips.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::ColourRig;
using testing::Rgb;
using testing::rgb_text;

// Debian's libgs-common: ghostscript's SWOP print profile, its grey profile of gamma 1.8 and sRGB.
const fs::path kProfiles = "/usr/share/color/icc/ghostscript";

// ImageMagick's convert with the arguments, writing `out`; false when it fails.
bool magick(const std::string& arguments, const fs::path& out) {
  const std::string command = fmt::format("convert {} '{}' 2>/dev/null", arguments, out.string());
  return std::system(command.c_str()) == 0;
}

// The first pixel of ImageMagick's conversion of the file with the arguments.
std::optional<Rgb> magick_pixel(const fs::path& file, const std::string& arguments) {
  const fs::path out = file.string() + ".ref.rgb";
  if (!magick(fmt::format("'{}' {} -depth 8", file.string(), arguments), "rgb:" + out.string())) {
    return std::nullopt;
  }
  const auto bytes = rk::media::testing::read_bytes(out);
  if (bytes.size() < 3) return std::nullopt;
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

struct Still {
  std::string name;
  std::string make;       // ImageMagick's arguments after the flat canvas
  std::string canvas;     // the flat colour
  std::string reference;  // ImageMagick's conversion of the file to sRGB
};

TEST(StillColour, GreyCmykAndGammaStillsShowAsTheirReference) {
  if (!fs::exists(kProfiles / "default_cmyk.icc")) {
    GTEST_SKIP() << "no SWOP profile: install Debian's libgs-common";
  }
  const auto profile = [](const char* name) { return "'" + (kProfiles / name).string() + "'"; };
  const std::string to_srgb =
      "-intent relative -black-point-compensation -profile " + profile("srgb.icc");
  const std::string cmyk = fmt::format("-profile {} -profile {} -quality 100 -sampling-factor 1x1",
                                       profile("srgb.icc"), profile("default_cmyk.icc"));
  const std::string png = "-define png:color-type=2 -define png:exclude-chunk=sRGB,iCCP,cHRM";
  const Still stills[] = {
      {"swop-blue.jpg", cmyk, "rgb(0,0,255)", to_srgb},
      {"swop-grey.jpg", cmyk, "rgb(96,96,96)", to_srgb},
      {"grey18.jpg", "-colorspace Gray -profile " + profile("sgray.icc") + " -quality 100",
       "gray(96)", to_srgb},
      // The values as linear light, or raised to the file's gamma first.
      {"gamma1.png", png + " -set gamma 1.0", "rgb(96,96,96)",
       "-set colorspace RGB -colorspace sRGB"},
      {"gamma18.png", png + " -set gamma 0.5556", "rgb(96,96,96)",
       "-evaluate pow 1.8 -set colorspace RGB -colorspace sRGB"},
  };
  const fs::path dir = fs::temp_directory_path() / fmt::format("rk-still-colour-{}", ::getpid());
  fs::create_directories(dir);
  std::string table = "| still | shown | reference |\n";
  for (const Still& still : stills) {
    SCOPED_TRACE(still.name);
    const fs::path file = dir / still.name;
    ASSERT_TRUE(magick(fmt::format("-size 64x48 xc:'{}' {}", still.canvas, still.make), file));
    const auto reference = magick_pixel(file, still.reference);
    ASSERT_TRUE(reference);
    ColourRig rig(file);
    AppCore& core = rig.rig.core;
    rig.rig.pump_until([&] { return core.displayed == 0 && core.ring.lookup(0, FitMode::Fit); });
    const Rgb shown = rig.centre(still.name);
    table += fmt::format("| {} | {} | {} |\n", still.name, rgb_text(shown), rgb_text(*reference));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], (*reference)[c], 3) << rgb_text(shown);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::fputs(table.c_str(), stdout);
}

}  // namespace
}  // namespace rk::app
