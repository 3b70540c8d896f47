// Placement of the picture by fit, fill, 1:1, zoom, pan and rotation, below the toolbar band, and
// zooming about the cursor.
#include "rk-render/view_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rk::render {
namespace {

// Defaults give an unzoomed, unturned, centred view, so a test spells out only what it varies.
ViewTransform view(ScaleMode mode, float zoom = 1, std::uint8_t rotation = 0, float pan_x = 0,
                   float pan_y = 0) {
  return {.pan_x = pan_x, .pan_y = pan_y, .zoom = zoom, .rotation = rotation, .scale_mode = mode};
}

struct Rect {
  float x, y, w, h;
};

// The tolerance admits expected values rounded to two decimals, such as 1333.33 for 4000 / 3.
void expect_rect(const Placement& p, Rect r) {
  EXPECT_NEAR(p.x, r.x, 0.01f);
  EXPECT_NEAR(p.y, r.y, 0.01f);
  EXPECT_NEAR(p.width, r.w, 0.01f);
  EXPECT_NEAR(p.height, r.h, 0.01f);
}

TEST(ViewPlacement, APictureOfFourByThreeInASquareViewport) {
  struct Case {
    const char* name;
    ViewTransform view;
    Rect rect;
  };
  // The unzoomed ratios are 0.25 for fit, 0.333 for fill and 1 for original. In the held original
  // case the overflow limits are 1500 and 1000, so pan (-2000, 2000) becomes (-1500, 1000) and
  // moves the corner from (-1500, -1000) to (-3000, 0).
  const Case cases[] = {
      {"fit", view(ScaleMode::Fit), {0, 125, 1000, 750}},
      {"fill", view(ScaleMode::Fill), {-166.67f, 0, 1333.33f, 1000}},
      {"fill, pan beyond the overflow",
       view(ScaleMode::Fill, 1, 0, 500, 50),
       {0, 0, 1333.33f, 1000}},
      {"original", view(ScaleMode::Original), {-1500, -1000, 4000, 3000}},
      {"original, pan held", view(ScaleMode::Original, 1, 0, -2000, 2000), {-3000, 0, 4000, 3000}},
      {"fit, rotated", view(ScaleMode::Fit, 1, 1), {125, 0, 750, 1000}},
      {"fit, half turn", view(ScaleMode::Fit, 1, 2), {0, 125, 1000, 750}},
      {"fit, zoom 2, pan within the overflow",
       view(ScaleMode::Fit, 2, 0, 300, -200),
       {-200, -450, 2000, 1500}},
      {"fit, small pictures stay centred",
       view(ScaleMode::Fit, 0.5f, 0, 300, 300),
       {250, 312.5f, 500, 375}},
      {"zoom 100 is 32", view(ScaleMode::Original, 100), {-63500, -47500, 128000, 96000}},
      {"zoom 0.01 is 0.05", view(ScaleMode::Original, 0.01f), {400, 425, 200, 150}},
  };
  for (const Case& c : cases) {
    // Names the failing row, since all rows share one expectation.
    SCOPED_TRACE(c.name);
    expect_rect(place_image_quad(c.view, 4000, 3000, 1000, 1000), c.rect);
  }
}

TEST(ViewPlacement, CornerCoordinatesFollowTheRotation) {
  using Uv = std::array<std::array<float, 2>, 4>;
  // Row r is the first row shifted by r corners. The values are written out again here so that a
  // change to the table in the implementation shows up.
  const Uv expected[] = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {{{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
      {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
      {{{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
  };
  for (std::uint8_t rotation = 0; rotation < 4; ++rotation) {
    // Exact comparison works because the coordinates are copied without arithmetic. The rotation
    // is printed as int because a uint8_t would stream as a character.
    EXPECT_EQ(place_image_quad(view(ScaleMode::Fit, 1, rotation), 40, 30, 100, 100).uv,
              expected[rotation])
        << int(rotation);
  }
}

TEST(ViewPlacement, NothingToShowIsAZeroRectangleAtTheCentre) {
  // One zero side empties both: the height becomes 0 too although the picture has 300 rows.
  expect_rect(place_image_quad(view(ScaleMode::Fit), 0, 300, 1000, 800), {500, 400, 0, 0});
  expect_rect(place_image_quad(view(ScaleMode::Fill), 400, 300, 0, 0), {0, 0, 0, 0});
  // A NaN zoom is used as 0.05, so the width is about 20 instead of NaN.
  const Placement nan_zoom = place_image_quad(
      view(ScaleMode::Original, std::numeric_limits<float>::quiet_NaN()), 400, 300, 1000, 1000);
  EXPECT_TRUE(std::isfinite(nan_zoom.width));
}

TEST(ViewPlacement, TheQuadSitsBelowTheToolbarBandInClipSpace) {
  // The band is 760 high, so the 500 high picture starts at 130 + 40 = 170 and ends at 670. In
  // clip space that is 1 - 340 / 800 = 0.575 and 1 - 1340 / 800 = -0.675.
  const QuadVertices v = image_quad_vertices(view(ScaleMode::Fit), 1000, 500, 1000, 800, 40);
  // Corners top-left, top-right, bottom-right, bottom-left: x, y, u, v each.
  EXPECT_FLOAT_EQ(v[0], -1.0f);
  EXPECT_FLOAT_EQ(v[1], 0.575f);
  EXPECT_FLOAT_EQ(v[4], 1.0f);
  // Each vertex takes four floats, so 9 and 13 are the y of the two bottom corners.
  EXPECT_FLOAT_EQ(v[9], -0.675f);
  EXPECT_FLOAT_EQ(v[13], -0.675f);
  EXPECT_EQ(v[10], 1.0f);  // bottom-right u
  EXPECT_EQ(v[11], 1.0f);  // bottom-right v

  // A band taller than the surface leaves one pixel row.
  const QuadVertices squeezed = image_quad_vertices(view(ScaleMode::Fit), 100, 100, 200, 100, 500);
  EXPECT_TRUE(std::isfinite(squeezed[0]) && std::isfinite(squeezed[1]));
}

TEST(ViewPlacement, ZoomingKeepsThePointUnderTheCursor) {
  ViewTransform v = view(ScaleMode::Fit);
  // The picture's centre under the cursor stays at the centre.
  zoom_view_at(v, 2, 500, 500, 4000, 3000, 1000, 1000);
  EXPECT_FLOAT_EQ(v.zoom, 2);
  EXPECT_FLOAT_EQ(v.pan_x, 0);
  EXPECT_FLOAT_EQ(v.pan_y, 0);

  // Off centre: the point under the cursor before is under it after.
  v = view(ScaleMode::Fit, 2);
  // The picture lies at (-500, -250) with size 2000x1500, so the cursor is at fractions 0.6 and
  // 0.433. Zoom 3 needs pan (-100, 50), well inside the limits; a held pan would break the
  // expectations below.
  const Placement before = place_image_quad(v, 4000, 3000, 1000, 1000);
  const float fx = (700 - before.x) / before.width, fy = (400 - before.y) / before.height;
  zoom_view_at(v, 1.5f, 700, 400, 4000, 3000, 1000, 1000);
  const Placement after = place_image_quad(v, 4000, 3000, 1000, 1000);
  EXPECT_NEAR(after.x + fx * after.width, 700, 0.05f);
  EXPECT_NEAR(after.y + fy * after.height, 400, 0.05f);

  // Near an edge the pan is held so that no background shows where the picture overflows.
  v = view(ScaleMode::Fit);
  // The cursor is on the picture's top-left corner. The wanted pan of 500 in x is exactly the
  // limit.
  zoom_view_at(v, 2, 0, 125, 4000, 3000, 1000, 1000);
  const Placement edge = place_image_quad(v, 4000, 3000, 1000, 1000);
  EXPECT_LE(edge.x, 0.0f);
  EXPECT_GE(edge.x + edge.width, 1000.0f);
  EXPECT_FLOAT_EQ(v.pan_x, 500.0f);
}

TEST(ViewPlacement, AZoomThatStaysAtItsLimitChangesNothing) {
  // The pan is nonzero so that a recomputed pan would show in the comparison.
  ViewTransform v = view(ScaleMode::Fit, 32, 0, 10, 10);
  zoom_view_at(v, 2, 100, 100, 4000, 3000, 1000, 1000);
  EXPECT_EQ(v, view(ScaleMode::Fit, 32, 0, 10, 10));
  // The stored 100 has to survive: old and new zoom are compared after limiting, and both are 32.
  v = view(ScaleMode::Fit, 100, 0, 10, 10);  // used as 32
  zoom_view_at(v, 1.5f, 100, 100, 4000, 3000, 1000, 1000);
  EXPECT_EQ(v, view(ScaleMode::Fit, 100, 0, 10, 10));
  v = view(ScaleMode::Fit);
  // Factor 2 is within the limits, so only the check for an empty picture keeps the zoom at 1.
  zoom_view_at(v, 2, 100, 100, 0, 3000, 1000, 1000);  // nothing placed
  EXPECT_EQ(v, view(ScaleMode::Fit));
}

}  // namespace
}  // namespace rk::render
