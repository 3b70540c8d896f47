#include "auto_height_scroll.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "rk-ui/ui_context.h"

namespace rk::ui {

float auto_scroll_height(float max_height, float header_height, const float* content_height) {
  float h = max_height - header_height;
  if (content_height) h = std::min(h, *content_height);
  return std::max(h, 60.0f);
}

void auto_height_scroll(const char* key, float max_height, float header_height,
                        const std::function<void()>& body) {
  UiContext& ui = UiContext::current();
  const ImGuiID height_key = ImHashStr(key, 0, ImHashStr("rk_scroll_h"));
  float* remembered = ui.data().get<float>(height_key);
  const float h = auto_scroll_height(max_height, header_height, remembered);
  // Width at least 64, height fixed at h, vertical scrolling only. Each panel is its own window,
  // so the child's id (and the scroll offset the toolkit keeps under it) is per panel.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 64.0f);
  ImGui::BeginChild("rk_scroll", ImVec2(width, h), false, ImGuiWindowFlags_NoBackground);
  body();
  const ImGuiWindow* child = ImGui::GetCurrentWindow();
  const float content = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
  ImGui::EndChild();
  if (!remembered || std::abs(*remembered - content) > 0.5f) {
    ui.data().insert(height_key, content);
    ui.request_discard();
  }
}

}  // namespace rk::ui
