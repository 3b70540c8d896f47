#include "rk-app/shell/drawn_menus.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "rk-app/shell/app.h"
#include "rk-ui/colour.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr const char* kMenuBarWindow = "##rk_menu_bar";
constexpr const char* kContextMenuPopup = "##rk_context_menu";
// The bar's titles sit this far from each other and from the window's left edge.
constexpr float kTitlePaddingX = 8.0f;

ImVec4 vec4(ui::Colour colour) {
  return ImGui::ColorConvertU32ToFloat4(colour.packed());
}

// The menus' colours from the palette: the bar and the menus on the window background, rows
// hovered in the control colour, lines in the wash.
class MenuTheme {
 public:
  explicit MenuTheme(const ui::Palette& p) {
    const std::pair<ImGuiCol, ui::Colour> colours[] = {
        {ImGuiCol_Text, p.text},           {ImGuiCol_PopupBg, p.bg},
        {ImGuiCol_MenuBarBg, p.bg},        {ImGuiCol_WindowBg, p.bg},
        {ImGuiCol_Border, p.wash},         {ImGuiCol_Separator, p.wash},
        {ImGuiCol_Header, p.control_hover}, {ImGuiCol_HeaderHovered, p.control_hover},
        {ImGuiCol_HeaderActive, p.control_hover}, {ImGuiCol_CheckMark, p.text}};
    for (const auto& [slot, colour] : colours) ImGui::PushStyleColor(slot, vec4(colour));
    colours_ = std::size(colours);
  }
  ~MenuTheme() { ImGui::PopStyleColor(colours_); }
  MenuTheme(const MenuTheme&) = delete;
  MenuTheme& operator=(const MenuTheme&) = delete;

 private:
  int colours_ = 0;
};

// The label before the tab, and the accelerator text after it (empty without one).
std::pair<std::string, std::string> split_label(const std::string& label) {
  const auto tab = label.find('\t');
  if (tab == std::string::npos) return {label, {}};
  return {label.substr(0, tab), label.substr(tab + 1)};
}

void close_all_menus() {
  if (GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

void draw_bar(MenuBar& bar, const ui::Palette& palette, std::vector<std::string>& chosen) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, kMenuBarHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
  // The strip is one line of text with even room above and below.
  const float pad_y = std::max((kMenuBarHeight - ImGui::GetFontSize()) / 2, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kTitlePaddingX, pad_y));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoScrollWithMouse |
                                      ImGuiWindowFlags_MenuBar;
  const bool shown = ImGui::Begin(kMenuBarWindow, nullptr, kFlags);
  ImGui::PopStyleVar(4);
  if (shown && ImGui::BeginMenuBar()) {
    for (Menu& menu : bar.menus) {
      if (ImGui::BeginMenu(menu_title_text(menu.title).c_str())) {
        draw_menu_items(menu.items, palette, chosen);
        ImGui::EndMenu();
      }
    }
    ImGui::EndMenuBar();
  }
  ImGui::End();
  ImGui::PopStyleVar();
}

void draw_context_menu(App& app, const ui::Palette& palette, std::vector<std::string>& chosen) {
  DrawnMenus& menus = app.drawn_menus;
  if (app.context_menu) {
    // The toolkit closes popups on a right click outside them at the end of the frame that
    // sees the click: the menu the click asked for opens in the pass after it. The shell asked
    // for the menu at the press, which reaches the toolkit only after the events before it (a
    // move that came with it): until then the menu waits too, and then opens where the press
    // was.
    menus.context_waits = ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                          app.overlay.input.press_waiting(ImGuiMouseButton_Right);
    if (!menus.context_waits) {
      menus.context_items = std::move(*app.context_menu);
      app.context_menu.reset();
      ImGui::OpenPopup(kContextMenuPopup);
    }
  }
  if (ImGui::BeginPopup(kContextMenuPopup)) {
    draw_menu_items(menus.context_items, palette, chosen);
    ImGui::EndPopup();
  }
}

}  // namespace

bool menu_bar_shown(const App& app) { return app.menu_bar && app.core.windowed; }

std::string menu_title_text(std::string_view title) {
  std::string text;
  for (char c : title) {
    if (c != '&') text += c;
  }
  return text;
}

void draw_menu_items(const std::vector<MenuItem>& items, const ui::Palette& palette,
                     std::vector<std::string>& chosen) {
  int row = 0;
  for (const MenuItem& item : items) {
    ImGui::PushID(row++);
    // The toolkit's own fade of disabled widgets is off in the kit: they take the weak text.
    if (!item.enabled) ImGui::PushStyleColor(ImGuiCol_Text, vec4(palette.text_weak));
    switch (item.kind) {
      case MenuItemKind::Separator:
        ImGui::Separator();
        break;
      case MenuItemKind::Submenu:
        ui::UiContext::current().note_text(item.label);
        if (ImGui::BeginMenu(item.label.c_str(), item.enabled)) {
          draw_menu_items(item.items, palette, chosen);
          ImGui::EndMenu();
        }
        break;
      case MenuItemKind::Item:
      case MenuItemKind::Check: {
        const auto [text, shortcut] = split_label(item.label);
        const bool checked = item.kind == MenuItemKind::Check && item.checked;
        ui::UiContext::current().note_text(item.label);
        if (ImGui::MenuItem(text.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), checked,
                            item.enabled) &&
            !item.id.empty()) {
          chosen.push_back(item.id);
        }
        break;
      }
    }
    if (!item.enabled) ImGui::PopStyleColor();
    ImGui::PopID();
  }
}

void draw_shell_menus(App& app) {
  DrawnMenus& menus = app.drawn_menus;
  const bool bar = menu_bar_shown(app);
  // Esc, or the bar going away with a menu of it open, closes every open menu.
  if (menus.close_requested || (!bar && menus.any_open && !ImGui::IsPopupOpen(kContextMenuPopup))) {
    close_all_menus();
    app.context_menu.reset();
    menus.close_requested = false;
  }
  ui::UiContext& ui = ui::UiContext::current();
  const ui::Palette palette = ui::palette(app.core.dark);
  std::vector<std::string> chosen;
  {
    MenuTheme theme(palette);
    ImGui::PushFont(ui.font(ui::TextStyle::Body));
    if (bar) draw_bar(*app.menu_bar, palette, chosen);
    draw_context_menu(app, palette, chosen);
    ImGui::PopFont();
  }
  menus.any_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  for (std::string& id : chosen) app.menu_events.push_back(std::move(id));
}

}  // namespace rk::app
