// Where each HUD layer lands for its anchor and the surface size, and its quad in clip space.
#include <gtest/gtest.h>

#include "rk-render/hud_layers.h"

namespace rk::render {
namespace {

// In each case bw and bh are the bitmap's size, w and h the surface's. The rectangles are compared
// exactly, which works because every expected value, 349.5 included, has an exact float
// representation. The case name is printed on a mismatch.
TEST(HudLayerPlacement, EachKindSitsAgainstItsEdges) {
  struct Case {
    const char* name;
    HudLayerKind kind;
    HudAnchor anchor;
    std::uint32_t bw, bh, w, h;
    HudRect expected;
  };
  // The first toast gets x = (1000 - 300) / 2 = 350 and y = 800 - 24 - 40 = 736. The 1200-wide one
  // would start at -100 and is held at 0, so it runs past the right edge only. The overlay gets x
  // = 1000 - 20 - 100 = 880 and y = 800 - 60 - 50 = 690.
  const Case cases[] = {
      {"toast", HudLayerKind::Toast, {24}, 300, 40, 1000, 800, {350, 736, 300, 40}},
      {"toast wider than the surface",
       HudLayerKind::Toast,
       {24},
       1200,
       40,
       1000,
       800,
       {0, 736, 1200, 40}},
      {"toast, odd difference",
       HudLayerKind::Toast,
       {0},
       301,
       40,
       1000,
       800,
       {349.5f, 760, 301, 40}},
      {"info line left",
       HudLayerKind::InfoLine,
       {10, 0, 0},
       200,
       20,
       1000,
       800,
       {10, 770, 200, 20}},
      {"info line centred",
       HudLayerKind::InfoLine,
       {10, 0, 1},
       200,
       20,
       1000,
       800,
       {400, 770, 200, 20}},
      {"info line centred, too wide",
       HudLayerKind::InfoLine,
       {10, 0, 1},
       1100,
       20,
       1000,
       800,
       {0, 770, 1100, 20}},
      {"info line right",
       HudLayerKind::InfoLine,
       {10, 0, 2},
       200,
       20,
       1000,
       800,
       {790, 770, 200, 20}},
      {"info line, align 7 counts as right",
       HudLayerKind::InfoLine,
       {10, 0, 7},
       200,
       20,
       1000,
       800,
       {790, 770, 200, 20}},
      {"pie", HudLayerKind::Pie, {16}, 48, 48, 1000, 800, {936, 16, 48, 48}},
      {"tree", HudLayerKind::Tree, {16}, 240, 400, 1000, 800, {16, 16, 240, 400}},
      {"overlay", HudLayerKind::Overlay, {20, 60}, 100, 50, 1000, 800, {880, 690, 100, 50}},
      {"subtitle, unrounded",
       HudLayerKind::Subtitle,
       {12.5f, 600},
       300,
       60,
       1000,
       800,
       {12.5f, 600, 300, 60}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hud_layer_rect(c.kind, c.anchor, c.bw, c.bh, c.w, c.h), c.expected) << c.name;
  }
}

// The left edge is 2 * 350 / 1000 - 1 = -0.3 and the top is 1 - 2 * 736 / 800 = -0.84; the bottom,
// at pixel 776, gives -0.94. The comparison has a tolerance because these fractions are not exact
// in binary.
TEST(HudLayerPlacement, TheQuadCoversTheRectangleUnrotated) {
  const QuadVertices v = hud_quad_vertices({350, 736, 300, 40}, 1000, 800);
  const QuadVertices expected = {-0.3f, -0.84f, 0, 0, 0.3f,  -0.84f, 1, 0,
                                 0.3f,  -0.94f, 1, 1, -0.3f, -0.94f, 0, 1};
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], expected[i], 1e-6) << i;
}

}  // namespace
}  // namespace rk::render
