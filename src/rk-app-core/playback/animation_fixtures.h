#pragma once
// Test-only: animated pictures made by real encoders: a GIF from ImageMagick, and a Live Photo
// (a PNG still with an H.264 .mov beside it, both from FFmpeg). The Live Photo is made once in
// the shared clip cache (rk-media's media_test_clips.h). And AppCore showing such a picture,
// driven through its frame tick on an injected clock while the real workers run (tick_until of
// commands_test_support.h waits for their answers).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-media/media_test_clips.h"

namespace rk::app::testing {

// A folder of its own for each fixture set, under the clip cache.
inline std::filesystem::path fixture_dir(const std::string& name) {
  const std::filesystem::path dir =
      rk::media::testing::clip_dir() / fmt::format("anim-{}-{}", name, ::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// The colour of an uploaded picture: its first pixel's R, G, B.
inline std::array<std::uint8_t, 3> rgb(const RenderCall& call) {
  if (call.pixels.size() < 3) return {};
  return {call.pixels[0], call.pixels[1], call.pixels[2]};
}

inline std::optional<Instant> wake_of(const ShellRequestQueue& queue) {
  for (const auto& request : queue) {
    if (const auto* wake = std::get_if<shell::SetWakeDeadline>(&request)) return wake->at;
  }
  return std::nullopt;
}

// A core showing `paths[0]` in a 640 x 480 window, decoded by the real pool.
struct ShowingCore {
  explicit ShowingCore(std::vector<std::filesystem::path> paths, Settings settings = {})
      : rig(opened_paths(paths, paths.front().parent_path()), real_decode_pool(1),
            std::move(settings)) {
    rig.open_window(640, 480);
    rig.pump_until([&] { return rig.core.displayed == 0u && rig.core.is_shown(0); });
    presented = *rig.core.shown_at;
  }

  void tick_at(Instant at) {
    rig.core.shell_requests.clear();
    rig.core.frame_time = at;
    rig.core.tick();
  }

  CoreRig rig;
  Instant presented;
};

// Three 8 x 8 frames, red, lime and blue, 100 ms each, that play twice (ImageMagick writes its
// -loop value less one into the looping extension).
inline std::filesystem::path three_frame_gif(const std::filesystem::path& dir,
                                             const std::string& name = "three.gif") {
  const std::filesystem::path gif = dir / name;
  EXPECT_TRUE(run_quietly("convert -delay 10 -loop 3 -size 8x8 xc:red xc:lime xc:blue " +
                          shell_quote(gif)));
  return gif;
}

// A 64 x 48 grey PNG.
inline std::filesystem::path still_png(const std::filesystem::path& path) {
  EXPECT_TRUE(run_quietly(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=64x48 -frames:v 1 " +
      shell_quote(path)));
  return path;
}

// A Live Photo: IMG_1.png with IMG_1.mov beside it, half a second at 10 frames a second with a
// sine tone.
inline std::filesystem::path live_photo_still() {
  namespace mt = rk::media::testing;
  const auto clip =
      mt::make_clip("IMG_1.mov", mt::test_picture(64, 48, 10, 0.5) + " " + mt::test_tone(0.5) +
                                     " " + mt::kQuickH264 + " -c:a aac -shortest");
  EXPECT_TRUE(clip);
  const std::filesystem::path still =
      clip.value_or(std::filesystem::path("missing")).parent_path() / "IMG_1.png";
  if (!std::filesystem::exists(still)) still_png(still);
  return still;
}

}  // namespace rk::app::testing
