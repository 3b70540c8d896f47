// Subtitles in the real viewer window: a SubRip file beside a playing H.264 clip is drawn over the
// picture once subtitles are switched on with their key, and taken down by the same key. The
// subtitle colour is set to a yellow in settings.toml, so the toasts (white on a dark panel)
// never count as subtitle pixels.
#include <gtest/gtest.h>

#include <fstream>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

class SubtitlesWindowTest : public ViewerWindowFixture {
 protected:
  SubtitlesWindowTest() : ViewerWindowFixture("rk-subs") {}
};

bool is_subtitle_yellow(const std::uint8_t* p) { return p[0] > 200 && p[1] > 180 && p[2] < 90; }

// The subtitle's pixels of a capture and the rows they span.
struct YellowPixels {
  int count = 0;
  int top = -1;
  int bottom = -1;
};

YellowPixels yellow_pixels(const platform::WindowCapture& c) {
  YellowPixels found;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      if (!is_subtitle_yellow(&c.rgba[(std::size_t(y) * c.width + x) * 4])) continue;
      ++found.count;
      if (found.top < 0) found.top = y;
      found.bottom = y;
    }
  }
  return found;
}

TEST_F(SubtitlesWindowTest, ASidecarSubRipIsDrawnOverThePlayingVideoUntilTheToggleKey) {
  fs::create_directories(work_ / "clip");
  // 30 s of a flat grey 640 x 360 picture, so nothing of the video is yellow.
  ASSERT_TRUE(run_quietly(
      "ffmpeg -loglevel error -y -f lavfi -i color=c=0x505050:s=640x360:r=10:d=30 "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
      quote((work_ / "clip" / "clip.mp4").string())));
  std::ofstream(work_ / "clip" / "clip.en.srt")
      << "1\n00:00:00,000 --> 00:01:00,000\nA subtitle beside the clip\n";
  fs::create_directories(work_ / "config" / "LumoraViewer");
  std::ofstream(work_ / "config" / "LumoraViewer" / "settings.toml")
      << "[subtitle_style]\ncolor = [255, 230, 0, 255]\n";

  Viewer viewer(display_.name(), work_, {"clip/clip.mp4"},
                {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (work_ / "sound.raw").string()}});
  ASSERT_TRUE(viewer.wait_for_title("clip.mp4 (1/1)")) << viewer.err();
  // The grey picture is on screen, with no subtitle (subtitles start off).
  const std::array<std::uint8_t, 3> grey = {0x50, 0x50, 0x50};
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto c = viewer.capture();
    if (!c) return false;
    const std::uint8_t* p = &c->rgba[(std::size_t(c->height / 2) * c->width + c->width / 2) * 4];
    return std::abs(p[0] - grey[0]) < 6 && std::abs(p[1] - grey[1]) < 6;
  })) << "the clip is not shown; stderr:\n" << viewer.err();
  viewer.press("p");
  if (const auto c = viewer.capture()) {
    EXPECT_EQ(yellow_pixels(*c).count, 0);
  }

  // Subtitles on: the sidecar is the only track, and its line is drawn in the lower part of the
  // picture.
  viewer.press("c");
  std::optional<platform::WindowCapture> shown;
  ASSERT_TRUE(viewer.wait_until([&] {
    shown = viewer.capture();
    return shown && yellow_pixels(*shown).count > 300;
  })) << "no subtitle over the video; stderr:\n" << viewer.err();
  save_capture(*shown, work_ / "subtitle-shown.png");
  const YellowPixels text = yellow_pixels(*shown);
  EXPECT_GT(text.top, shown->height / 2) << "the subtitle stands in the lower half";
  EXPECT_LT(text.bottom, shown->height - 10);

  // The key again: the subtitle goes.
  viewer.press("c");
  std::optional<platform::WindowCapture> gone;
  ASSERT_TRUE(viewer.wait_until([&] {
    gone = viewer.capture();
    return gone && yellow_pixels(*gone).count == 0;
  })) << "the subtitle stayed after the toggle";
  save_capture(*gone, work_ / "subtitle-gone.png");
}

}  // namespace
}  // namespace rk::app::testing
