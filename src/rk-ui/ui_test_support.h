#pragma once
// Helpers of the kit's tests: the pinned fonts, a GUI context driven frame by frame with
// synthetic pointer and key input, and PNG files for the rendered pictures.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rk-ui/fonts.h"
#include "rk-ui/style.h"
#include "rk-ui/ui_context.h"

namespace rk::ui::test {

// The one font pair the tests use, from the system's DejaVu package.
inline FontSources pinned_fonts() {
  return {.regular = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
          .semibold = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}};
}

struct Pointer {
  ImVec2 position{-FLT_MAX, -FLT_MAX};
  bool down = false;
};

// A context with the pinned fonts and a theme; frame() runs one pass of `draw` inside a window
// over the whole display, with the pointer and keys as given.
struct TestGui {
  UiContext ui;
  bool dark = true;
  float width = 400, height = 300, ppp = 1.0f;
  double dt = 1.0 / 60.0;

  explicit TestGui(bool dark_theme = true) : dark(dark_theme) {
    install_fonts(ui, pinned_fonts());
    apply_theme(ui, dark);
  }

  FrameOutput frame(const std::function<void()>& draw, Pointer pointer = {},
                    std::initializer_list<ImGuiKey> keys = {}) {
    ImGuiIO& io = ImGui::GetIO();
    ui.make_current();
    io.MousePos = pointer.position;
    io.MouseDown[0] = pointer.down;
    for (bool& key : io.KeysDown) key = false;
    for (ImGuiKey key : keys) io.KeysDown[io.KeyMap[key]] = true;
    ui.begin_frame({.width = width * ppp,
                    .height = height * ppp,
                    .pixels_per_point = ppp,
                    .delta_seconds = dt});
    apply_theme(ui, dark);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    return ui.end_frame();
  }

  // A frame without a window: only what `draw` puts on the foreground list, on transparency.
  FrameOutput bare_frame(const std::function<void()>& draw) {
    ui.make_current();
    ui.begin_frame({.width = width * ppp,
                    .height = height * ppp,
                    .pixels_per_point = ppp,
                    .delta_seconds = dt});
    apply_theme(ui, dark);
    draw();
    return ui.end_frame();
  }

  // Hover, press and release at `at`, each a frame; `draw` runs in all three, and `on_release`
  // is told which frame is the last.
  void click(const std::function<void(bool releasing)>& draw, ImVec2 at) {
    frame([&] { draw(false); }, {at, false});
    frame([&] { draw(false); }, {at, true});
    frame([&] { draw(true); }, {at, false});
  }
};

// RGBA8 rows from the top.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline bool write_png(const std::filesystem::path& path, const Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  std::filesystem::create_directories(path.parent_path());
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr) != 0;
}

inline std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture picture{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return std::nullopt;
  return picture;
}

// Writes `actual` to `actual_file` (for looking at), then expects it within 2 levels per channel
// of the picture in `golden_file` on 99.9 % of the pixels.
inline void expect_like_golden(const Picture& actual, const std::filesystem::path& golden_file,
                               const std::filesystem::path& actual_file) {
  ASSERT_TRUE(write_png(actual_file, actual));
  auto golden = read_png(golden_file);
  ASSERT_TRUE(golden) << "no picture " << golden_file << "; the rendering is at " << actual_file;
  ASSERT_EQ(golden->width, actual.width);
  ASSERT_EQ(golden->height, actual.height);
  std::size_t off = 0;
  for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(int(actual.rgba[i + c]) - int(golden->rgba[i + c])) > 2) {
        ++off;
        break;
      }
    }
  }
  const std::size_t pixels = actual.rgba.size() / 4;
  EXPECT_LE(off, pixels / 1000) << off << " of " << pixels << " pixels differ from " << golden_file
                                << "; the rendering is at " << actual_file;
}

}  // namespace rk::ui::test
