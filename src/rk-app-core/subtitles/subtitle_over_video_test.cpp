// The subtitle road end to end, off screen: a real Matroska clip with a forced English SubRip
// track and a SubRip file beside it, probed by rk-media, its frame at 1 s decoded and shown by the
// real renderer, the engine's per-frame step loading the chosen track and drawing the cue due at
// the playhead, and the picture handed to the renderer's subtitle layer as the shell hands it.
// The frames are read back from the GPU; RK_KEEP_FRAMES=1 writes them as PNG files for a look.

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rk-app-core/subtitles/subtitle_step.h"
#include "rk-app-core/subtitles/subtitle_test_support.h"
#include "rk-media/media_probe.h"
#include "rk-media/media_test_clips.h"
#include "rk-media/video_reader.h"
#include "rk-render/render_test_support.h"
#include "rk-source/path_list_source.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kW = 1280, kH = 720;
constexpr std::uint64_t kProbe = 12;
constexpr std::uint64_t kSidecarIndex = 100;

struct Movie {
  fs::path clip;
  fs::path sidecar;
};

// 3 s of test picture with an English tone, an embedded forced English SubRip track and an
// English SubRip file beside the clip, each with one cue from 0.5 s to 2.5 s.
Movie movie() {
  const fs::path folder = rk::media::testing::clip_dir() / "subtitle-over-video";
  fs::create_directories(folder);
  const fs::path embedded = folder / "embedded.srt";
  std::ofstream(embedded) << "1\n00:00:00,500 --> 00:00:02,500\nForced embedded line\n";
  const auto clip = rk::media::testing::make_clip(
      "movie.mkv", rk::media::testing::test_picture(kW, kH, 25, 3) + " " +
                       rk::media::testing::test_tone(3) + " -i '" + embedded.string() +
                       "' -map 0:v -map 1:a -map 2:s " + rk::media::testing::kQuickH264 +
                       " -c:a aac -c:s srt -metadata:s:a:0 language=eng "
                       "-metadata:s:s:0 language=eng -disposition:s:0 forced");
  EXPECT_TRUE(clip);
  Movie m{clip.value_or(fs::path()), clip.value_or(fs::path()).parent_path() / "movie.en.srt"};
  std::ofstream(m.sidecar) << "1\r\n00:00:00,500 --> 00:00:02,500\r\nSidecar <i>line</i>\r\n";
  return m;
}

// The clip's first frame at or after 1 s, RGBA8 at its own size.
std::vector<std::uint8_t> frame_at_one_second(const fs::path& clip) {
  auto reader = rk::media::open_video_reader(clip);
  EXPECT_TRUE(reader);
  if (!reader) return {};
  EXPECT_TRUE(reader->set_output(rk::media::OutputKind::Rgb32, std::nullopt));
  const std::int64_t start = reader->start_time().value_or(0);
  for (;;) {
    auto read = reader->read_frame();
    EXPECT_TRUE(read && read->frame);
    if (!read || !read->frame) return {};
    if (read->time - start >= 10'000'000) {
      auto pixels = reader->copy_frame();
      EXPECT_TRUE(pixels);
      return pixels ? std::vector<std::uint8_t>(pixels->begin(), pixels->end())
                    : std::vector<std::uint8_t>{};
    }
  }
}

// The shell's part: a new generation hands the picture (or its absence) to the subtitle layer.
struct Shell {
  std::uint64_t seen = 0;
  void hand_over(const SubtitleEngine& engine, rk::render::Renderer& renderer, float scale) {
    if (engine.picture_generation() == seen) return;
    seen = engine.picture_generation();
    if (engine.picture() && engine.position()) {
      const rk::render::HudBitmap bitmap{engine.picture()->pixels, engine.picture()->width,
                                         engine.picture()->height};
      renderer.set_subtitle_layer(&bitmap, engine.position()->x * scale,
                                  engine.position()->y * scale);
    } else {
      renderer.set_subtitle_layer(nullptr, 0, 0);
    }
  }
};

// Frames of the per-frame step until the chosen track has loaded and its cue is drawn.
void step_until_drawn(SubtitleEngine& engine, const SubtitleFrame& frame) {
  for (;;) {
    update_subtitles(engine, frame);
    if (!engine.loading() && engine.has_rasterizer() && engine.picture()) return;
    ASSERT_FALSE(engine.loaded() && engine.has_rasterizer()) << "the track loaded no cue";
    std::this_thread::yield();
  }
}

void keep_frame(const std::vector<std::uint8_t>& rgba, const std::string& name) {
  if (const char* keep = std::getenv("RK_KEEP_FRAMES"); keep && std::string(keep) == "1") {
    stbi_write_png((name + ".png").c_str(), kW, kH, 4, rgba.data(), kW * 4);
  }
}

// Pixels inside the rectangle that differ from the plain video frame by more than `tolerance`
// in some channel, and the count of those outside it.
std::pair<std::size_t, std::size_t> changed_pixels(const std::vector<std::uint8_t>& frame,
                                                   const std::vector<std::uint8_t>& plain,
                                                   Rect rect, int tolerance = 8) {
  std::size_t inside = 0, outside = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::size_t i = (std::size_t(y) * kW + x) * 4;
      bool changed = false;
      for (int c = 0; c < 3; ++c) changed |= std::abs(frame[i + c] - plain[i + c]) > tolerance;
      if (!changed) continue;
      const bool in = x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
      ++(in ? inside : outside);
    }
  }
  return {inside, outside};
}

// Near-white pixels (the default text colour) inside the rectangle.
std::size_t white_pixels(const std::vector<std::uint8_t>& frame, Rect rect) {
  std::size_t n = 0;
  for (std::uint32_t y = std::uint32_t(rect.y); y < std::min<float>(kH, rect.y + rect.h); ++y) {
    for (std::uint32_t x = std::uint32_t(rect.x); x < std::min<float>(kW, rect.x + rect.w); ++x) {
      const std::size_t i = (std::size_t(y) * kW + x) * 4;
      n += frame[i] > 240 && frame[i + 1] > 240 && frame[i + 2] > 240;
    }
  }
  return n;
}

TEST(SubtitlesOverVideo, ForcedEmbeddedTrackThenTheSidecarDrawnOverTheFrame) {
  const Movie m = movie();
  auto probed = rk::media::probe_media_ff(m.clip, kProbe);
  ASSERT_TRUE(probed) << probed.error();
  rk::media::MediaTracks tracks = std::move(*probed);
  ASSERT_EQ(tracks.subtitles.tracks.size(), 1u);
  ASSERT_TRUE(tracks.subtitles.tracks[0].forced);
  rk::media::TrackInfo sidecar;
  sidecar.codec_id = "subrip";
  sidecar.codec = "SubRip";
  sidecar.language = "en";
  sidecar.id = {kProbe, kSidecarIndex};
  sidecar.kind = rk::media::TrackKind::Legible;
  sidecar.subtitle_class = rk::media::SubtitleCodecKind::Text;
  sidecar.external = true;
  tracks.subtitles.tracks.push_back(sidecar);
  tracks.sources[kSidecarIndex] = rk::media::Sidecar{m.sidecar};

  const std::vector<std::uint8_t> video = frame_at_one_second(m.clip);
  ASSERT_EQ(video.size(), std::size_t(kW) * kH * 4);
  auto renderer = rk::render::test::offscreen_renderer(kW, kH);
  renderer->upload_image(video, kW, kH, {}, false, 1.0f);
  const std::vector<std::uint8_t> plain = rk::render::test::render_frame(*renderer);
  keep_frame(plain, "subtitles-over-video-plain");

  // Subtitles off and forced subtitles on (the defaults): the forced track in the audio's
  // language is the one loaded, from the clip itself.
  Settings settings;
  ASSERT_FALSE(settings.subtitles);
  ASSERT_TRUE(settings.forced_subtitles);
  SubtitleEngine engine(settings, {&testing::pinned_rasterizer, [](std::string_view) {}, false});
  SubtitleFrame frame;
  frame.displayed_item = 0;
  frame.session_active = true;
  frame.deck = 1;
  frame.source = rk::source::path_list_source({m.clip});
  frame.tracks = &tracks;
  frame.viewport = SubtitleViewport{kW, kH, 0, kW, kH, {}};
  frame.playhead = 1s;
  frame.window_w = kW;
  frame.window_h = kH;
  frame.scale = 1;
  ASSERT_NO_FATAL_FAILURE(step_until_drawn(engine, frame));
  ASSERT_TRUE(engine.cues());
  ASSERT_EQ(engine.cues()->size(), 1u);
  EXPECT_EQ(engine.cues()->front().lines, std::vector<std::string>{"Forced embedded line"});
  EXPECT_TRUE(engine.cues()->front().forced);

  Shell shell;
  shell.hand_over(engine, *renderer, frame.scale);
  const std::vector<std::uint8_t> forced = rk::render::test::render_frame(*renderer);
  keep_frame(forced, "subtitles-over-video-forced");
  const Rect at = *engine.position();
  // Centred, its text block's lower edge on the video's bottom edge less the style's offset.
  EXPECT_NEAR(at.x + at.w / 2, kW / 2.0f, 1.0f);
  EXPECT_LT(at.y + at.h, kH + 1.0f);
  EXPECT_GT(at.y, kH / 2.0f);
  const auto [inside, outside] = changed_pixels(forced, plain, at);
  EXPECT_GT(inside, 500u);
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(white_pixels(forced, at), 200u);

  // The user picks the sidecar: the choice's toast, then its cue replaces the forced one.
  const auto toast = apply_subtitle_choice(
      engine, SubtitleChoice::of_track(sidecar.id), tracks,
      [](const rk::media::TrackInfo& t) { return t.language.value_or("?") + " (file)"; });
  EXPECT_EQ(toast, (SubtitleToast{"en (file)", true}));
  ASSERT_NO_FATAL_FAILURE(step_until_drawn(engine, frame));
  EXPECT_EQ(engine.cues()->front().lines, std::vector<std::string>{"Sidecar line"});
  shell.hand_over(engine, *renderer, frame.scale);
  const std::vector<std::uint8_t> chosen = rk::render::test::render_frame(*renderer);
  keep_frame(chosen, "subtitles-over-video-sidecar");
  EXPECT_NE(chosen, forced);
  EXPECT_EQ(changed_pixels(chosen, plain, *engine.position()).second, 0u);

  // Past the cue's end the picture goes, and so does the layer.
  frame.playhead = 2500ms;
  update_subtitles(engine, frame);
  EXPECT_FALSE(engine.picture());
  shell.hand_over(engine, *renderer, frame.scale);
  EXPECT_EQ(rk::render::test::render_frame(*renderer), plain);

  // Cycling wraps from the sidecar (the last usable track) to the embedded one.
  frame.playhead = 1s;
  const auto next = cycle_subtitle_track(engine, &tracks);
  ASSERT_TRUE(std::holds_alternative<SubtitleChoice>(next));
  EXPECT_EQ(std::get<SubtitleChoice>(next),
            SubtitleChoice::of_track(tracks.subtitles.tracks[0].id));
}

}  // namespace
}  // namespace rk::app
