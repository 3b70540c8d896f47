#pragma once
// Test-only: an application core wired to the recording RenderHost, with real sources and
// real decoders when a test wants them, and fixtures made by real encoders (FFmpeg for PNGs,
// libjpeg-turbo and Exiv2 for JPEGs, zip for archives).
//
// Waiting for the decode pool blocks on its results channel (with a deadline that fails the
// test); nothing sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/recording_render_host.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/engine/video_posters.h"
#include "rk-source/path_list_source.h"

namespace rk::app::testing {

inline std::string shell_quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command quietly; true when it exits 0.
inline bool run_quietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

inline void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// `count` PNGs "00.png", "01.png", ... of width x height, the frames of FFmpeg's moving test
// pattern (each picture differs); the indices listed in `broken` get bytes that are no picture.
inline std::vector<std::filesystem::path> generated_pngs(const std::filesystem::path& folder,
                                                         int count, std::uint32_t width,
                                                         std::uint32_t height,
                                                         const std::vector<int>& broken = {}) {
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(run_quietly(
      "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
      std::to_string(height) + ":rate=25 -frames:v " + std::to_string(count) +
      " -pix_fmt rgb24 -compression_level 1 -start_number 0 " + shell_quote(folder / "%02d.png")))
      << "FFmpeg could not make the PNGs";
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", i);
    paths.push_back(folder / name);
    if (std::find(broken.begin(), broken.end(), i) != broken.end()) {
      write_bytes(paths.back(),
                  {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'});
    }
  }
  return paths;
}

// The viewer's decode and poster functions with real decoders, on `workers` threads.
inline std::unique_ptr<DecodePool> real_decode_pool(std::size_t workers) {
  return std::make_unique<DecodePool>(workers, kDecodeBudget, timed_decode, select_poster);
}

inline rk::source::OpenedSource opened_paths(std::vector<std::filesystem::path> paths,
                                             std::filesystem::path folder,
                                             std::uint64_t start = 0) {
  rk::source::OpenedSource opened;
  opened.folder = std::move(folder);
  opened.listed_folder = opened.folder;
  opened.source = rk::source::path_list_source(std::move(paths));
  opened.start_index = start;
  return opened;
}

inline rk::source::OpenedSource opened_items(std::shared_ptr<const rk::source::ItemSource> items,
                                             std::uint64_t start = 0) {
  rk::source::OpenedSource opened;
  opened.source = std::move(items);
  opened.start_index = start;
  return opened;
}

// Items named name0.jpg, name1.jpg, ... with no bytes.
inline std::shared_ptr<TestItemSource> named_items(std::uint64_t count,
                                                   const std::string& extension = ".jpg") {
  std::vector<TestItem> items;
  for (std::uint64_t i = 0; i < count; ++i) {
    items.push_back({"item" + std::to_string(i) + extension, {}, {}, false});
  }
  return std::make_shared<TestItemSource>(std::move(items));
}

// A decoded RGBA8 picture of the given size (zero pixels), as a decoder would answer.
inline rk::decode::DecodedImage picture(std::uint32_t width, std::uint32_t height,
                                        bool is_preview = false, std::uint32_t full_width = 0,
                                        std::uint32_t full_height = 0) {
  rk::decode::DecodedImage image;
  image.pixels.resize(std::size_t{width} * height * 4);
  image.width = width;
  image.height = height;
  image.full_width = full_width ? full_width : width;
  image.full_height = full_height ? full_height : height;
  image.is_preview = is_preview;
  image.format_label = "PNG";
  return image;
}

// A result of the core's current generations, as the pool would send it.
inline DecodeResult result_for(const AppCore& core, std::uint64_t item, FitMode rep,
                               rk::decode::DecodedImage image, bool job_preview = false) {
  DecodeResult result;
  result.image = std::move(image);
  result.item = item;
  result.epoch = result.wanted_epoch = core.epoch;
  result.content_gen = core.content_gen;
  result.kind = DecodeKind::Image;
  result.rep = rep;
  result.target = rep == FitMode::Fit && core.fit_viewport
                      ? DecodeTarget::box(core.fit_viewport->width, core.fit_viewport->height)
                      : DecodeTarget::full();
  result.job_preview = job_preview;
  return result;
}

// Empties every reserved slot of the ring, as if the ring had moved on behind a caller's back.
inline void evict_reservations(rk::core::PrefetchRing& ring) {
  for (std::size_t slot = 0; slot < ring.slot_count(); ++slot) {
    if (ring.entry(slot).state == rk::core::EntryState::Reserved) ring.evict(slot);
  }
}

// The HUD fonts of the tests: DejaVu Sans (fonts-dejavu-core), its bold face as the semibold and
// bold, the dark palette.
inline rk::hud::HudFonts pinned_hud_fonts() {
  auto regular = rk::hud::HudFace::load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_TRUE(regular) << "fonts-dejavu-core is not installed";
  rk::hud::HudFonts fonts{std::move(*regular), std::nullopt, std::nullopt,
                          rk::hud::HudPalette::dark(), nullptr};
  fonts.semibold = rk::hud::HudFace::load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  fonts.bold = rk::hud::HudFace::load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  return fonts;
}

inline std::vector<std::string> titles(const ShellRequestQueue& queue) {
  std::vector<std::string> out;
  for (const ShellRequest& request : queue) {
    if (const auto* title = std::get_if<shell::SetTitle>(&request)) out.push_back(title->title);
  }
  return out;
}

// The application core with a recording renderer and a 1920 x 1080 window, as the shell leaves
// it after creating the main window: the viewport stored, the ring sized, the prefetch asked.
class CoreRig {
 public:
  explicit CoreRig(rk::source::OpenedSource start, std::unique_ptr<DecodePool> pool = nullptr,
                   Settings settings = {})
      : core(std::move(settings), default_keymap(), std::move(start), std::move(pool),
             std::chrono::steady_clock::now()) {
    core.diagnostics = &log;
  }

  // Installs the renderer for a window of width x height and asks for the first decodes.
  void open_window(std::uint32_t width = 1920, std::uint32_t height = 1080) {
    auto recording = std::make_unique<RecordingRenderHost>();
    host = recording.get();
    core.render_host = std::move(recording);
    core.window_size = {width, height};
    core.fit_viewport = Viewport{width, height};
    core.rebuild_ring(false);
    core.refresh_prefetch();
  }

  // Feeds the pool's results to the frame tick, one arrival at a time, until `done` holds.
  // A drain uploads at most two results and keeps the rest for the next tick, and an upload in
  // parts goes on across ticks, so while some are kept the pump ticks again at once: the pool
  // may have nothing more to send.
  template <typename Done>
  void pump_until(Done done, std::chrono::seconds patience = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
      if (core.pending_results.empty() && core.slot_uploads.empty()) {
        auto result = core.pool->results().recv_until(deadline);
        ASSERT_TRUE(result.has_value()) << "the decode pool did not deliver in time";
        core.pending_results.push_back(std::move(*result));
      } else {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "kept results never drained";
      }
      core.tick();
    }
  }

  // Makes `item` the current one, as a navigation step does, and shows it when it can.
  void go_to(std::uint64_t item) {
    core.playlist.current = item;
    core.target = item;
    core.show_current_if_resident();
    core.refresh_prefetch();
  }

  std::string diagnostics() const { return log.str(); }

  std::ostringstream log;
  AppCore core;
  RecordingRenderHost* host = nullptr;
};

// A core over 100 items with its window open and nothing recorded yet, fed decode results by
// hand: each case holds exactly the results it tests.
struct HandFedCore {
  HandFedCore() : rig(opened_items(named_items(100, ".png"))) {
    rig.open_window();
    rig.host->clear_calls();
    rig.core.shell_requests.clear();
  }
  AppCore& core() { return rig.core; }
  void add(DecodeResult result) { rig.core.pending_results.push_back(std::move(result)); }
  // The item's screen-sized picture of a 4000 x 2250 original, or its preview.
  DecodeResult fit(std::uint64_t item, bool preview = false) {
    return result_for(rig.core, item, FitMode::Fit, picture(1920, 1080, preview, 4000, 2250),
                      preview);
  }

  CoreRig rig;
};

}  // namespace rk::app::testing
