#pragma once
// Test-only: the overlay's GUI passes on a context with the pinned fonts, the pointer placed and
// pressed as a user would, without a window of the test's own around what is drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <ostream>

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

}  // namespace rk::app::testing
