#pragma once
// Test-only: whether what a window shows is a picture placed as Fit below the toolbar band, on
// the letterbox colour. The picture's own pixels are the reference: every window pixel whose
// source neighbourhood is flat (so resampling cannot change it) must show that colour within a
// few levels; every pixel clear of the picture must show the background.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "rk-platform/gl_window.h"
#include "rk-render/view_placement.h"

namespace rk::app::testing {

struct SourcePicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top
};

// Source pixels whose whole neighbourhood of `radius` holds one colour.
inline std::vector<bool> flat_mask(const SourcePicture& picture, int radius) {
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  const auto at = [&](int x, int y) { return &picture.rgba[(std::size_t(y) * w + x) * 4]; };
  const auto same = [](const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  };
  // Rows first, then columns over the row results.
  std::vector<bool> rows(std::size_t(w) * h, false), flat(std::size_t(w) * h, false);
  for (int y = 0; y < h; ++y) {
    for (int x = radius; x < w - radius; ++x) {
      bool ok = true;
      for (int d = -radius; d <= radius && ok; ++d) ok = same(at(x + d, y), at(x, y));
      rows[std::size_t(y) * w + x] = ok;
    }
  }
  for (int y = radius; y < h - radius; ++y) {
    for (int x = radius; x < w - radius; ++x) {
      bool ok = true;
      for (int d = -radius; d <= radius && ok; ++d) {
        ok = rows[std::size_t(y + d) * w + x] && same(at(x, y + d), at(x, y));
      }
      flat[std::size_t(y) * w + x] = ok;
    }
  }
  return flat;
}

// Mismatching pixels, described; empty when the window shows the picture as it should.
inline std::string fit_mismatches(const platform::WindowCapture& shown,
                                  const SourcePicture& picture, std::uint32_t toolbar_inset,
                                  std::array<std::uint8_t, 3> background, int tolerance = 4) {
  const auto W = static_cast<std::uint32_t>(shown.width);
  const auto H = static_cast<std::uint32_t>(shown.height);
  const auto placed = rk::render::place_image_quad(rk::render::ViewTransform{}, picture.width,
                                                   picture.height, W, H - toolbar_inset);
  const float rx = placed.x, ry = placed.y + static_cast<float>(toolbar_inset);
  const float scale = placed.width / static_cast<float>(picture.width);
  const int radius = static_cast<int>(std::ceil(3.0f / std::min(scale, 1.0f))) + 2;
  const auto flat = flat_mask(picture, radius);
  constexpr float kEdge = 3.0f;  // window pixels left alone around the picture's rectangle

  std::string report;
  std::size_t bad = 0, checked_inside = 0;
  const auto differs = [&](const std::uint8_t* p, const std::uint8_t* want) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(p[c]) - int(want[c])) > tolerance) return true;
    }
    return false;
  };
  // The band above the picture's area is the toolbar's.
  for (std::uint32_t y = toolbar_inset; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint8_t* p = &shown.rgba[(std::size_t(y) * W + x) * 4];
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      const bool inside = cx > rx + kEdge && cx < rx + placed.width - kEdge && cy > ry + kEdge &&
                          cy < ry + placed.height - kEdge;
      const bool outside = cx < rx - kEdge || cx > rx + placed.width + kEdge || cy < ry - kEdge ||
                           cy > ry + placed.height + kEdge;
      const std::uint8_t* want = nullptr;
      if (outside) {
        want = background.data();
      } else if (inside) {
        const auto sx = static_cast<std::uint32_t>((cx - rx) / scale);
        const auto sy = static_cast<std::uint32_t>((cy - ry) / scale);
        if (sx >= picture.width || sy >= picture.height) continue;
        if (!flat[std::size_t(sy) * picture.width + sx]) continue;
        want = &picture.rgba[(std::size_t(sy) * picture.width + sx) * 4];
        ++checked_inside;
      } else {
        continue;
      }
      if (differs(p, want) && ++bad <= 5) {
        report += "(" + std::to_string(x) + "," + std::to_string(y) + ") shows " +
                  std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
                  " instead of " + std::to_string(want[0]) + "," + std::to_string(want[1]) + "," +
                  std::to_string(want[2]) + "\n";
      }
    }
  }
  if (checked_inside == 0) report += "no pixel of the picture could be checked\n";
  if (bad > 5) report += std::to_string(bad) + " pixels differ in all\n";
  return report;
}

}  // namespace rk::app::testing
