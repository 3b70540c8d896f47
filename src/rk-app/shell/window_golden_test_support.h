#pragma once
// Test-only: a viewer window compared with a committed picture. RK_UPDATE_GOLDENS=1 writes the
// picture anew once the window has settled (the same picture in 20 captures in a row); look at
// it before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "rk-app/shell/viewer_test_support.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app::testing {

// A committed picture of the viewer's window, in shell/testdata/.
inline fs::path window_golden(const std::string& name) {
  return fs::path(RK_SOURCE_ROOT) / "src/rk-app/shell/testdata" / (name + ".png");
}

// Where things stand in the 1280 x 800 window at the scale 1, in pixels from its top-left
// corner: the Image menu's title in the bar and the first row of its menu.
inline constexpr std::pair<int, int> kImageTitle{183, 12};
inline constexpr std::pair<int, int> kImageMenuNext{175, 36};

// Window pixels a comparison leaves out, [left, right) x [top, bottom): a text that differs from
// run to run by design (a temporary folder's name).
struct IgnoredBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The pixels that differ by more than 4 levels in a channel, outside the ignored box; all of them
// when the sizes differ.
inline std::size_t differing_pixels(const platform::WindowCapture& shown,
                                    const ui::test::Picture& golden,
                                    const std::optional<IgnoredBox>& ignored = std::nullopt) {
  if (std::uint32_t(shown.width) != golden.width || std::uint32_t(shown.height) != golden.height) {
    return std::size_t(-1);
  }
  std::size_t off = 0;
  for (std::size_t i = 0; i < shown.rgba.size(); i += 4) {
    const int pixel = int(i / 4);
    if (ignored && ignored->holds(pixel % shown.width, pixel / shown.width)) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int(shown.rgba[i + c]) - int(golden.rgba[i + c])) > 4) {
        ++off;
        break;
      }
    }
  }
  return off;
}

// Waits until the window shows the golden picture (within 4 levels on all but 0.1 % of the
// pixels, the ignored box left out); on a mismatch the last capture is kept at `kept`.
inline void expect_window_like(Viewer& viewer, const fs::path& golden_file, const fs::path& kept,
                               const std::optional<IgnoredBox>& ignored = std::nullopt) {
  std::optional<platform::WindowCapture> last;
  if (std::getenv("RK_UPDATE_GOLDENS")) {
    std::optional<platform::WindowCapture> previous;
    int same = 0;
    ASSERT_TRUE(viewer.wait_until([&] {
      last = viewer.capture();
      same = last && previous && last->rgba == previous->rgba ? same + 1 : 0;
      previous = last;
      return same >= 20;
    }));
    save_capture(*last, golden_file);
  }
  const auto golden = ui::test::read_png(golden_file);
  ASSERT_TRUE(golden) << "no picture " << golden_file;
  std::size_t off = 0;
  const bool like = viewer.wait_until([&] {
    last = viewer.capture();
    if (!last) return false;
    off = differing_pixels(*last, *golden, ignored);
    return off <= golden->rgba.size() / 4 / 1000;
  });
  if (!like && last) save_capture(*last, kept);
  EXPECT_TRUE(like) << off << " pixels differ from " << golden_file << " (capture: " << kept << ")";
}

}  // namespace rk::app::testing
