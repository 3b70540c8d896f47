// One video, one brightness: a flat mid-grey clip (Y' 0x60, neutral chroma, limited range, tagged
// BT.709) made by the real encoders is shown by the core on the real renderer, off screen, first
// as its poster (the decode pool's poster search, uploaded into the ring), then playing and
// paused, its frames from the real producer thread: RGBA8 frames on the packed branch, planar
// frames through the planar scene shader on the branch for high pixel rates (forced here with
// RK_VIDEO_FORCE_HW=1). Every picture must carry the one value the colour rules give: the
// expanded (96 - 16) / 219 linearised by the BT.709 curve and encoded as sRGB for the surface.
// RK_KEEP_FRAMES=1 writes the frames as PNG files for a look.

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-media/media_test_clips.h"
#include "rk-render/render_test_support.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CoreRig;

constexpr std::uint32_t kW = 320, kH = 240;

// The grey the rules give for Y' 0x60 of a limited-range BT.709 stream on an SDR surface.
int expected_grey() {
  const double encoded = 80.0 / 219.0;
  const double linear = std::pow((encoded + 0.099297) / 1.099297, 1 / 0.45);
  return int(std::lround((1.055 * std::pow(linear, 1 / 2.4) - 0.055) * 255));
}

struct Clip {
  const char* name;
  const char* pixel_format;  // of the lavfi source and the stream
  int luma, chroma;          // codes at the stream's depth
  const char* codec;         // lossless, so the decoded planes hold exactly those codes
};

const Clip kClips[] = {
    {"grey-h264.mp4", "yuv420p", 0x60, 0x80, "-c:v libx264 -preset ultrafast -qp 0"},
    {"grey-vp9.webm", "yuv420p", 0x60, 0x80, "-c:v libvpx-vp9 -lossless 1 -deadline realtime"},
    {"grey-hevc10.mp4", "yuv420p10le", 0x60 << 2, 0x80 << 2,
     "-c:v libx265 -preset ultrafast -x265-params log-level=none:lossless=1 -tag:v hvc1"},
};

std::optional<fs::path> make_grey_clip(const Clip& clip) {
  return rk::media::testing::make_clip(
      clip.name,
      fmt::format("-f lavfi -i color=c=black:s={}x{}:r=25:d=1,format={},geq=lum={}:cb={}:cr={} "
                  "{} -pix_fmt {} -color_primaries bt709 -color_trc bt709 -colorspace bt709 "
                  "-color_range tv",
                  kW, kH, clip.pixel_format, clip.luma, clip.chroma, clip.chroma, clip.codec,
                  clip.pixel_format));
}

// The core showing the clip on a real renderer drawing off screen, with the viewer's decode pool.
struct ColourRig {
  explicit ColourRig(const fs::path& clip)
      : rig(testing::opened_paths({clip}, clip.parent_path()), testing::real_decode_pool(1)) {
    auto offscreen = rk::render::test::offscreen_renderer(kW, kH);
    renderer = offscreen.renderer.get();
    AppCore& core = rig.core;
    core.render_host = std::move(offscreen.renderer);
    core.window_size = {kW, kH};
    core.fit_viewport = Viewport{kW, kH};
    core.rebuild_ring(false);
    core.refresh_prefetch();
  }

  // The grey in the middle of the picture on screen now.
  int grey(const std::string& keep_as) {
    const std::vector<std::uint8_t> frame = rk::render::test::render_frame(*renderer);
    if (const char* keep = std::getenv("RK_KEEP_FRAMES"); keep && std::string(keep) == "1") {
      stbi_write_png((keep_as + ".png").c_str(), kW, kH, 4, frame.data(), kW * 4);
    }
    const auto p = rk::render::test::pixel_at(frame, kW, kW / 2, kH / 2);
    EXPECT_EQ(p[0], p[1]) << keep_as;
    EXPECT_EQ(p[1], p[2]) << keep_as;
    return p[1];
  }

  // Frame ticks as the loop runs them until `done` holds; false after 20 s.
  template <typename Done>
  bool tick_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      rig.core.frame_time = std::chrono::steady_clock::now();
      rig.core.tick();
      std::this_thread::yield();
    }
    return true;
  }

  CoreRig rig;
  rk::render::Renderer* renderer = nullptr;  // owned by the core
};

// The poster has replaced the placeholder that stands in while it is searched for.
bool poster_shown(const AppCore& core) {
  const auto request = core.poster_requests.find(0);
  return core.displayed == 0 && request != core.poster_requests.end() &&
         std::holds_alternative<PosterChosen>(request->second) &&
         core.ring.lookup(0, FitMode::Fit) && !core.preview_resident.contains(0);
}

TEST(VideoColour, ThePosterThePlayingAndThePausedFramesShowOneGrey) {
  const int expected = expected_grey();
  ASSERT_EQ(expected, 107);
  for (const Clip& clip : kClips) {
    const auto path = make_grey_clip(clip);
    ASSERT_TRUE(path) << clip.name;
    for (const bool planar : {false, true}) {
      const std::string what = fmt::format("{} {}", clip.name, planar ? "planar" : "packed");
      SCOPED_TRACE(what);
      rk::testing::ScopedEnv branch("RK_VIDEO_FORCE_HW", planar ? "1" : "0");
      ColourRig rig(*path);
      AppCore& core = rig.rig.core;
      rig.rig.pump_until([&] { return poster_shown(core); });
      EXPECT_NEAR(rig.grey(what + "-poster"), expected, 1) << "the poster";

      // Blank until the first frame of the playback replaces the poster.
      rig.renderer->show_blank();
      core.toggle_video_playback(0);
      ASSERT_TRUE(rig.tick_until([&] {
        return core.video && core.video->session.started() && !rig.renderer->blank() &&
               rig.renderer->planar_active() == planar;
      })) << "no frame of the playing video came up";
      EXPECT_NEAR(rig.grey(what + "-playing"), expected, 1) << "the playing frame";

      core.toggle_video_playback(0);
      ASSERT_EQ(core.video->session.state(), VideoSessionState::Paused);
      EXPECT_NEAR(rig.grey(what + "-paused"), expected, 1) << "the paused frame";
      core.close_video_session();
    }
  }
}

}  // namespace
}  // namespace rk::app
