#pragma once
// Test-only: the core showing one file (a still or a video) on a real renderer drawing off screen,
// with the viewer's decode pool, and the pixel in the middle of the picture it shows. Used by the
// colour tests of stills and videos. Main thread only, as the core.

#include <fmt/format.h>
#include <stb/stb_image_write.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-render/render_test_support.h"

namespace rk::app::testing {

inline constexpr std::uint32_t kColourRigWidth = 320, kColourRigHeight = 240;

using Rgb = std::array<int, 3>;

inline std::string rgb_text(const Rgb& p) { return fmt::format("{},{},{}", p[0], p[1], p[2]); }

// The core showing the file, RK_KEEP_FRAMES=1 writing what it captures as PNG files for a look.
struct ColourRig {
  explicit ColourRig(const std::filesystem::path& clip)
      : rig(opened_paths({clip}, clip.parent_path()), real_decode_pool(1)) {
    auto offscreen = rk::render::test::offscreen_renderer(kColourRigWidth, kColourRigHeight);
    renderer = offscreen.renderer.get();
    AppCore& core = rig.core;
    core.render_host = std::move(offscreen.renderer);
    core.window_size = {kColourRigWidth, kColourRigHeight};
    core.fit_viewport = Viewport{kColourRigWidth, kColourRigHeight};
    core.rebuild_ring(false);
    core.refresh_prefetch();
  }

  // The pixel in the middle of the picture on screen now.
  Rgb centre(const std::string& keep_as) {
    const std::vector<std::uint8_t> frame = rk::render::test::render_frame(*renderer);
    if (const char* keep = std::getenv("RK_KEEP_FRAMES"); keep && std::string(keep) == "1") {
      stbi_write_png((keep_as + ".png").c_str(), kColourRigWidth, kColourRigHeight, 4, frame.data(),
                     kColourRigWidth * 4);
    }
    const auto p = rk::render::test::pixel_at(frame, kColourRigWidth, kColourRigWidth / 2,
                                              kColourRigHeight / 2);
    return {p[0], p[1], p[2]};
  }

  // Frame ticks as the loop runs them until `done` holds; false after 20 s.
  template <typename Done>
  bool tick_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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

}  // namespace rk::app::testing
