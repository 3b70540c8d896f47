// One video, one brightness: a flat mid-grey clip (Y' 0x60, neutral chroma, limited range) made by
// the real encoders is shown by the core on the real renderer, off screen, first as its poster
// (the decode pool's poster search, uploaded into the ring), then playing and paused, its frames
// from the real producer thread: RGBA8 frames on the packed branch, planar frames through the
// planar scene shader on the branch for high pixel rates (forced here with RK_VIDEO_FORCE_HW=1).
// Every picture must carry the one value an untagged copy of the same pixels shows: the expanded
// (96 - 16) / 219 as the display signal, since players show SDR video transfers (BT.709 tagged by
// phones) as display-referred, never as the inverse camera curve, which lightens the mid-tones.
// The same holds for colour: red cards tagged with wide-gamut primaries and the PQ and HLG
// transfers show one red as a poster, playing and paused, packed or planar.
// RK_KEEP_FRAMES=1 writes the frames as PNG files for a look.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "rk-app-core/playback/colour_rig_test_support.h"
#include "rk-media/media_test_clips.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CoreRig;

using testing::ColourRig;
using testing::kColourRigHeight;
using testing::kColourRigWidth;
using testing::Rgb;
using testing::rgb_text;

constexpr std::uint32_t kW = kColourRigWidth, kH = kColourRigHeight;

// The grey of Y' 0x60 expanded from limited range: (96 - 16) / 219 of full scale.
constexpr double kExpandedGrey = 80.0 / 219.0 * 255.0;

struct Clip {
  const char* name;
  const char* pixel_format;  // of the lavfi source and the stream
  int luma, chroma;          // codes at the stream's depth
  const char* codec;         // lossless, so the decoded planes hold exactly those codes
  const char* tags;          // the colour description written into the stream
};

constexpr const char* kBt709 =
    "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv";

// The untagged copy first: its poster is the value every other picture is held to.
const Clip kClips[] = {
    {"grey-h264-untagged.mp4", "yuv420p", 0x60, 0x80, "-c:v libx264 -preset ultrafast -qp 0", ""},
    {"grey-h264.mp4", "yuv420p", 0x60, 0x80, "-c:v libx264 -preset ultrafast -qp 0", kBt709},
    {"grey-vp9.webm", "yuv420p", 0x60, 0x80, "-c:v libvpx-vp9 -lossless 1 -deadline realtime",
     kBt709},
    {"grey-hevc10.mp4", "yuv420p10le", 0x60 << 2, 0x80 << 2,
     "-c:v libx265 -preset ultrafast -x265-params log-level=none:lossless=1 -tag:v hvc1", kBt709},
};

std::optional<fs::path> make_grey_clip(const Clip& clip) {
  return rk::media::testing::make_clip(
      clip.name,
      fmt::format("-f lavfi -i color=c=black:s={}x{}:r=25:d=1,format={},geq=lum={}:cb={}:cr={} "
                  "{} -pix_fmt {} {}",
                  kW, kH, clip.pixel_format, clip.luma, clip.chroma, clip.chroma, clip.codec,
                  clip.pixel_format, clip.tags));
}

// The poster has replaced the placeholder that stands in while it is searched for.
bool poster_shown(const AppCore& core) {
  const auto request = core.poster_requests.find(0);
  return core.displayed == 0 && request != core.poster_requests.end() &&
         std::holds_alternative<PosterChosen>(request->second) &&
         core.ring.lookup(0, FitMode::Fit) && !core.preview_resident.contains(0);
}

// The centre pixel of the clip's poster, of its first playing frame and of that frame paused,
// with the video's frames drawn planar or packed.
struct Shown {
  Rgb poster{}, playing{}, paused{};
};

Shown show_clip(const fs::path& clip, bool planar, const std::string& what) {
  Shown shown;
  ColourRig rig(clip);
  AppCore& core = rig.rig.core;
  rig.rig.pump_until([&] { return poster_shown(core); });
  shown.poster = rig.centre(what + "-poster");

  // Blank until the first frame of the playback replaces the poster.
  rig.renderer->show_blank();
  core.toggle_video_playback(0);
  const bool playing = rig.tick_until([&] {
    return core.video && core.video->session.started() && !rig.renderer->blank() &&
           rig.renderer->planar_active() == planar;
  });
  EXPECT_TRUE(playing) << what << ": no frame of the playing video came up";
  if (!playing) return shown;
  shown.playing = rig.centre(what + "-playing");

  core.toggle_video_playback(0);
  EXPECT_EQ(core.video->session.state(), VideoSessionState::Paused) << what;
  shown.paused = rig.centre(what + "-paused");
  core.close_video_session();
  return shown;
}

TEST(VideoColour, ThePosterThePlayingAndThePausedFramesShowOneGrey) {
  std::optional<int> untagged;  // the untagged copy's poster
  std::string table = "| clip | branch | poster | playing | paused | untagged copy |\n";
  for (const Clip& clip : kClips) {
    const auto path = make_grey_clip(clip);
    ASSERT_TRUE(path) << clip.name;
    for (const bool planar : {false, true}) {
      const std::string what = fmt::format("{} {}", clip.name, planar ? "planar" : "packed");
      SCOPED_TRACE(what);
      rk::testing::ScopedEnv branch("RK_VIDEO_FORCE_HW", planar ? "1" : "0");
      const Shown shown = show_clip(*path, planar, what);
      if (!untagged) {
        untagged = shown.poster[0];
        EXPECT_NEAR(*untagged, kExpandedGrey, 2) << rgb_text(shown.poster);
      }
      table += fmt::format("| {} | {} | {} | {} | {} | {} |\n", clip.name,
                           planar ? "planar" : "packed", rgb_text(shown.poster),
                           rgb_text(shown.playing), rgb_text(shown.paused), *untagged);
      for (const auto& [picture, seen] :
           {std::pair{"the poster", shown.poster}, std::pair{"the playing frame", shown.playing},
            std::pair{"the paused frame", shown.paused}}) {
        EXPECT_NEAR(seen[0], *untagged, 2) << picture << " " << rgb_text(seen);
        EXPECT_EQ(seen[0], seen[1]) << picture << " " << rgb_text(seen);
        EXPECT_EQ(seen[1], seen[2]) << picture << " " << rgb_text(seen);
      }
    }
  }
  std::fputs(table.c_str(), stdout);
}

// A half-signal red test card (R' 0.5, G' = B' = 0 through the BT.709 matrix, 10-bit limited range)
// tagged with the primaries, transfer and matrix named as ffmpeg names them.
struct RedCard {
  const char* primaries;
  const char* transfer;
  const char* matrix;
};

std::optional<fs::path> make_red_card(const RedCard& card) {
  return rk::media::testing::make_clip(
      fmt::format("red-{}-{}.mp4", card.primaries, card.transfer),
      fmt::format("-f lavfi -i color=c=black:s={}x{}:r=25:d=1,format=yuv420p10le,"
                  "geq=lum=157:cb=461:cr=736 -c:v libx265 -preset ultrafast "
                  "-x265-params log-level=none:lossless=1 -tag:v hvc1 -pix_fmt yuv420p10le "
                  "-color_primaries {} -color_trc {} -colorspace {} -color_range tv",
                  kW, kH, card.primaries, card.transfer, card.matrix));
}

bool within(const Rgb& a, const Rgb& b, int levels) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > levels) return false;
  }
  return true;
}

// Wide gamut and HDR: the poster, the playing and the paused frame of one red card show one
// colour on both branches, for every primaries and transfer a camera tags. The red stays red:
// P3 and BT.2020 reds lie outside the screen's gamut, so green and blue stay at 0 (a P3 card
// drawn with BT.709 primaries turns orange).
TEST(VideoColour, WideGamutAndHdrCardsShowOneColourFromPosterToPlayback) {
  const char* const kPrimaries[][2] = {{"bt709", "bt709"},
                                       {"smpte432", "bt709"},  // Display P3
                                       {"smpte431", "bt709"},  // DCI-P3
                                       {"bt2020", "bt2020nc"}};
  const char* const kTransfers[] = {"bt709", "arib-std-b67", "smpte2084"};
  std::string table = "| primaries | transfer | branch | poster | playing | paused |\n";
  for (const auto& [primaries, matrix] : kPrimaries) {
    for (const char* transfer : kTransfers) {
      const RedCard card{primaries, transfer, matrix};
      const auto path = make_red_card(card);
      ASSERT_TRUE(path) << "ffmpeg made no 10-bit HEVC clip";
      for (const bool planar : {false, true}) {
        const std::string what =
            fmt::format("{} {} {}", primaries, transfer, planar ? "planar" : "packed");
        SCOPED_TRACE(what);
        // Packed: RGBA frames whatever the stream; planar: NV12 or, for PQ and HLG, P010.
        rk::testing::ScopedEnv branch("RK_VIDEO_FORCE_HW", planar ? "1" : "0");
        rk::testing::ScopedEnv packed("RK_VIDEO_NO_PLANAR", planar ? nullptr : "1");
        const Shown shown = show_clip(*path, planar, what);
        table += fmt::format("| {} | {} | {} | {} | {} | {} |\n", primaries, transfer,
                             planar ? "planar" : "packed", rgb_text(shown.poster),
                             rgb_text(shown.playing), rgb_text(shown.paused));
        EXPECT_TRUE(within(shown.poster, shown.playing, 2))
            << "poster " << rgb_text(shown.poster) << ", playing " << rgb_text(shown.playing);
        EXPECT_TRUE(within(shown.playing, shown.paused, 2))
            << "playing " << rgb_text(shown.playing) << ", paused " << rgb_text(shown.paused);
        EXPECT_GT(shown.poster[0], 100) << rgb_text(shown.poster);
        EXPECT_LE(std::max(shown.poster[1], shown.poster[2]), 2) << rgb_text(shown.poster);
      }
    }
  }
  std::fputs(table.c_str(), stdout);
}

}  // namespace
}  // namespace rk::app
