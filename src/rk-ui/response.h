#pragma once
// What a widget reports about this frame's interaction with it.

#include <imgui.h>
#include <imgui_internal.h>

namespace rk::ui {

struct Response {
  ImRect rect;
  ImGuiID id = 0;
  bool hovered = false;
  bool clicked = false;
  bool changed = false;
};

}  // namespace rk::ui
