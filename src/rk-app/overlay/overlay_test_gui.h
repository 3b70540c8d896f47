#pragma once
// Test-only: the overlay's GUI passes on a context with the pinned fonts, the pointer placed and
// pressed as a user would, without a window of the test's own around what is drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <ostream>
#include <vector>

#include "rk-ui/paint_callback.h"
#include "rk-ui/sdf_rect.h"
#include "rk-ui/ui_test_support.h"

// Points compare exactly in the overlay's tests: the lengths they check are sums of halves.
inline bool operator==(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
inline void PrintTo(const ImVec2& v, std::ostream* out) {
  *out << "(" << v.x << ", " << v.y << ")";
}

namespace rk::app::testing {

struct OverlayGui : ui::test::TestGui {
  explicit OverlayGui(float w = 800, float h = 600, bool dark_theme = true) : TestGui(dark_theme) {
    width = w;
    height = h;
  }

  ui::FrameOutput pass(const std::function<void()>& draw, ImVec2 pointer = {-FLT_MAX, -FLT_MAX},
                       bool down = false) {
    ui.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    return bare_frame(draw);
  }

  // Hover, press and release at `at`, each a pass.
  void click(const std::function<void()>& draw, ImVec2 at) {
    pass(draw, at, false);
    pass(draw, at, true);
    pass(draw, at, false);
  }

  // The window of a GUI id after the last pass; null when it was never drawn.
  ImGuiWindow* window(const char* id) {
    ui.make_current();
    return ImGui::FindWindowByName(id);
  }
  // Drawn in the last pass.
  bool shown(const char* id) {
    ImGuiWindow* w = window(id);
    return w && w->WasActive && !w->Hidden;
  }
};

// The rounded rectangles of a pass's draw lists, in painting order.
inline std::vector<const ui::SdfRectCallback*> sdf_rects(const ui::FrameOutput& out) {
  std::vector<const ui::SdfRectCallback*> rects;
  for (int n = 0; n < out.draw_data->CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : out.draw_data->CmdLists[n]->CmdBuffer) {
      if (cmd.UserCallback != ui::paint_shape_marker) continue;
      const auto* shape = static_cast<const ui::PaintShape*>(cmd.UserCallbackData);
      if (const auto* rect = dynamic_cast<const ui::SdfRectCallback*>(shape->callback.get())) {
        rects.push_back(rect);
      }
    }
  }
  return rects;
}

// Whether some rounded rectangle of radius `radius` is filled (or bordered) with `colour`.
inline bool has_rect_coloured(const ui::FrameOutput& out, float radius, ui::Colour colour,
                              bool border) {
  const auto wanted = ui::linear_premultiplied(colour);
  for (const ui::SdfRectCallback* r : sdf_rects(out)) {
    if (r->radius() == radius && (border ? r->border() : r->fill()) == wanted) return true;
  }
  return false;
}

}  // namespace rk::app::testing
