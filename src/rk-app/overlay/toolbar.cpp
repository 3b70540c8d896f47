/*
 * Builds one row of icon buttons anew on each GUI pass and turns pointer input into actions. The
 * window's width gives flags, the flags and the model give a list of button specs, and the band
 * walks that list from left to right, handing each spec to one helper that does both the hit test
 * and the painting. No state is kept here between passes: a click leaves through the caller's
 * command list, a held stepping button through the return value. Widths, texts and colours come
 * from functions of their arguments alone, so they can be checked without a GUI.
 */
#include "rk-app/overlay/toolbar.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "rk-app-core/settings/key_chord.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/style.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

// The optional pairs' width steps in toolbar_flags follow from these: a group gap of 12, then
// twice a spacing of 2 and a button of 32, makes 80. Changing one of them means working out those
// steps again.
constexpr float kButton = 32, kBadgeButton = 73, kSpacing = 2, kGroupGap = 12, kMargin = 8;
constexpr ui::FontId kBadgeFont{12.5f, ui::FontFamily::Proportional};
constexpr ui::FontId kPositionFont{13.0f, ui::FontFamily::Proportional};

// One pass's answer for one button. A disabled button leaves clicked and held false.
struct ButtonState {
  bool hovered = false, clicked = false, held = false;
};

// Submits the item first and paints afterwards, because the fill depends on this pass's hover and
// press state.
ButtonState toolbar_button(const ui::Palette& palette, const ToolbarButtonSpec& spec,
                           const std::string& badge, const std::string& hover, ImVec2 at) {
  const ImVec2 size(spec.badge ? kBadgeButton : kButton, kButton);
  const ImRect rect(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::SetCursorScreenPos(at);
  // Each button uses the same item name, so the action is what keeps their ids apart. Two buttons
  // with one action in the row would clash.
  ImGui::PushID(int(spec.action));
  ButtonState state;
  if (spec.enabled) {
    const bool pressed = ImGui::InvisibleButton("toolbar_button", size);
    state.hovered = ImGui::IsItemHovered();
    state.held = ImGui::IsItemActive();
    state.clicked = ui::panel_click(rect, pressed, state.hovered);
  } else {
    // Registers the rectangle without any press handling, so a disabled button keeps its place and
    // can be hovered but not pressed.
    ImGui::ItemSize(size);
    ImGui::ItemAdd(rect, ImGui::GetID("toolbar_button"));
    state.hovered = ImGui::IsItemHovered();
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The draw list paints in the order of its calls, so the fill goes in before the icon and the
  // badge.
  if (auto fill =
          toolbar_button_fill(palette, spec.enabled, spec.active, state.hovered, state.held)) {
    list->AddRectFilled(rect.Min, rect.Max, fill->packed(), 4.0f);
  }
  const ui::Colour tint = toolbar_icon_tint(palette, spec.enabled, spec.active);
  // The icon is centred 16 points from the left edge, not in the rectangle, so that in the
  // 73-point badge button it stays in the first 32 points and the text gets the rest.
  const float cx = rect.Min.x + 16, cy = rect.GetCenter().y;
  ui::paint_icon(list, ImRect(cx - 8.5f, cy - 8.5f, cx + 8.5f, cy + 8.5f), spec.icon, tint,
                 spec.mirrored);
  if (spec.badge) {
    const ui::LaidOutText text = ui::panel_label(badge, kBadgeFont, tint);
    ui::paint_laid_out(list, ImVec2(rect.Min.x + 32, cy - text.size.y / 2), text);
  }
  if (spec.enabled && !hover.empty()) ui::hover_tooltip(hover.c_str());
  ImGui::PopID();
  return state;
}

}  // namespace

// Each pair needs 80 points more than the step before: 557, 637, 717. Below 557 the rotate test
// asks for 477 + 80 = 557 and fails, so a later pair cannot show without the earlier ones. At each
// of the three steps the row leaves the position text the same 68 points.
ToolbarFlags toolbar_flags(float w) {
  ToolbarFlags f;
  f.show_random = w >= 557;
  const float base = f.show_random ? 557 : 477;
  f.show_rotate = w >= base + 80;
  f.show_folder_nav = w >= base + (f.show_rotate ? 80 : 0) + 80;
  return f;
}

// The order of the pushes is the order on screen, and gap_before marks the first button of a
// group. The labels are views of string literals, so they stay valid after the model is gone.
std::vector<ToolbarButtonSpec> toolbar_buttons(const ToolbarModel& m, const ToolbarFlags& f) {
  using ui::Icon;
  std::vector<ToolbarButtonSpec> out;
  // The fourth value is held: these buttons report being pressed instead of sending a click.
  out.push_back({"Previous", Icon::ChevronLeft, Action::Prev, true});
  out.push_back({"Next", Icon::ChevronRight, Action::Next, true});
  if (f.show_random) {
    out.push_back({.label = "Previous random",
                   .icon = Icon::Shuffle,
                   .action = Action::RandomPrev,
                   .held = true,
                   .mirrored = true,
                   .gap_before = true});
    out.push_back({"Random", Icon::Shuffle, Action::Random, true});
  }
  if (f.show_folder_nav) {
    out.push_back({.label = "Previous folder",
                   .icon = Icon::DoubleChevronLeft,
                   .action = Action::PrevFolder,
                   .gap_before = true});
    out.push_back({"Next folder", Icon::DoubleChevronRight, Action::NextFolder});
  }
  // Active and enabled come from separate model fields, so a disabled button can still be active;
  // toolbar_button_fill then keeps the accent.
  out.push_back({.label = m.playing ? "Pause" : "Play",
                 .icon = m.playing ? Icon::Pause : Icon::Play,
                 .action = Action::PlayPause,
                 .active = m.playing,
                 .enabled = m.can_play,
                 .gap_before = true});
  out.push_back({.label = "Slideshow",
                 .icon = Icon::Images,
                 .action = Action::Slideshow,
                 .active = m.slideshow_on,
                 .badge = true});
  if (f.show_rotate) {
    out.push_back({.label = "Rotate left",
                   .icon = Icon::RotateLeft,
                   .action = Action::RotateCcw,
                   .gap_before = true});
    out.push_back({"Rotate right", Icon::RotateRight, Action::RotateCw});
  }
  out.push_back({.label = "Delete",
                 .icon = Icon::Trash,
                 .action = Action::Delete,
                 .enabled = m.can_delete,
                 .gap_before = true});
  out.push_back({.label = "Folder tree",
                 .icon = Icon::FolderTree,
                 .action = Action::FolderTree,
                 .active = m.folders_on,
                 .gap_before = true});
  out.push_back({.label = "Info line",
                 .icon = Icon::InfoLetter,
                 .action = Action::Info,
                 .active = m.info_line_on});
  out.push_back({.label = "Info panel",
                 .icon = Icon::Info,
                 .action = Action::FullExif,
                 .active = m.details_on});
  return out;
}

// The empty check must come first, as front() on an empty list is undefined.
std::string action_hint(const Keymap& keymap, std::string_view label, Action action) {
  const auto& chords = keymap.bindings(action);
  if (chords.empty()) return std::string(label);
  return fmt::format("{}  ({})", label, fmt_key_chord(chords.front()));
}

// Works in whole tenths, so 2449 ms gives 24.49, then 24, then "2.4s". Zero and negative intervals
// stay at 0. The limit is tested before the cast because converting a double out of range is
// undefined, and with >= because the largest 64-bit value rounds up to 2^64 as a double.
std::string slideshow_interval_text(std::chrono::nanoseconds interval) {
  const double seconds = std::chrono::duration<double>(interval).count();
  const double tenths = std::round(seconds * 10);
  std::uint64_t t = 0;
  if (tenths > 0) {
    t = tenths >= double(std::numeric_limits<std::uint64_t>::max())
            ? std::numeric_limits<std::uint64_t>::max()
            : std::uint64_t(tenths);
  }
  // A whole number of seconds drops its decimal: 40 tenths read "4s", 5 read "0.5s".
  if (t % 10 != 0) return fmt::format("{}.{}s", t / 10, t % 10);
  return fmt::format("{}s", t / 10);
}

std::optional<std::string> toolbar_position_text(const ToolbarModel& model) {
  if (!model.position) return std::nullopt;
  return fmt::format("{} / {}", model.position->first, model.position->second);
}

// A channel of 200 mixed toward 0 by 0.14 gives 172. The clamp keeps a factor outside 0 to 1 from
// wrapping the byte.
ui::Colour mix_toward(ui::Colour c, ui::Colour target, float factor) {
  const auto mix = [factor](std::uint8_t v, std::uint8_t t) {
    return std::uint8_t(std::clamp(std::lround(v + (float(t) - float(v)) * factor), 0L, 255L));
  };
  return {mix(c.r, target.r), mix(c.g, target.g), mix(c.b, target.b), 255};
}

// The order of the tests is the priority: disabled ignores the pointer, and pressed comes before
// hovered because a pressed button is usually hovered too.
std::optional<ui::Colour> toolbar_button_fill(const ui::Palette& p, bool enabled, bool active,
                                              bool hovered, bool pressed) {
  if (!enabled) return active ? std::optional(p.accent) : std::nullopt;
  if (active) {
    if (pressed) return mix_toward(p.accent, ui::kBlack, 0.14f);
    if (hovered) return mix_toward(p.accent, ui::kWhite, 0.10f);
    return p.accent;
  }
  if (pressed) return mix_toward(p.control_hover, ui::kBlack, p.dark ? 0.12f : 0.10f);
  if (hovered) return p.control_hover;
  return std::nullopt;
}

ui::Colour toolbar_icon_tint(const ui::Palette& p, bool enabled, bool active) {
  if (!enabled) {
    // Scales all four channels, not alpha alone, as fading a premultiplied colour requires: 200
    // becomes 80.
    const auto fade = [](std::uint8_t v) { return std::uint8_t(std::lround(v * 0.4f)); };
    return {fade(p.text_weak.r), fade(p.text_weak.g), fade(p.text_weak.b), fade(p.text_weak.a)};
  }
  return active ? p.on_accent : p.text;
}

std::uint8_t draw_toolbar_band(const ToolbarModel& model, const Keymap& keymap,
                               ui::PanelCommands& commands, float top) {
  ui::UiContext& ui = ui::UiContext::current();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float width = viewport->Size.x;
  const ui::Palette palette = ui::palette(model.dark);
  const ui::Colour fill = ui::premultiplied(palette.bg.r, palette.bg.g, palette.bg.b, model.alpha);

  const ImVec2 origin(viewport->Pos.x, viewport->Pos.y + top);
  ImGui::SetNextWindowPos(origin);
  ImGui::SetNextWindowSize(ImVec2(width, kToolbarHeight));
  // No window padding: the toolkit clips a window's drawing to half its padding in from the
  // edges, which kept the band's fill 4 points from both sides. The 8-point margin of the
  // buttons is laid out by hand below.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // NoBackground leaves the fill to the rectangle drawn below, which carries the model's alpha.
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoBringToFrontOnFocus;
  std::uint8_t held_nav = kNoHeldButton;
  if (ImGui::Begin(kToolbarId, nullptr, kFlags)) {
    ui::StyleScope style(ui, ui::build_style(model.dark));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + kToolbarHeight), fill.packed());
    // Centres the buttons in the band: (44 - 32) / 2 = 6 points from its top.
    const float y = origin.y + (kToolbarHeight - kButton) / 2;
    const std::string badge = slideshow_interval_text(model.slideshow_interval);

    // Buttons 1-14, left to right.
    float x = origin.x + kMargin;
    bool first = true;
    for (const ToolbarButtonSpec& spec : toolbar_buttons(model, toolbar_flags(width))) {
      // Spacing goes before each button except the first. Previous starts at 8, Next at 8 + 32 + 2
      // = 42, and a group after it at 42 + 32 + 2 + 12 = 88.
      if (!first) x += kSpacing + (spec.gap_before ? kGroupGap : 0);
      first = false;
      const ButtonState state = toolbar_button(
          palette, spec, badge, action_hint(keymap, spec.label, spec.action), ImVec2(x, y));
      // A stepping button's click is dropped on purpose: the caller steps from the held report,
      // and a command as well would step twice.
      if (spec.held) {
        if (state.held) held_nav = std::uint8_t(spec.action);
      } else if (state.clicked) {
        commands.push_back(panel_command(PanelKind::RunAction, std::uint8_t(spec.action)));
      }
      x += spec.badge ? kBadgeButton : kButton;
    }

    // Right to left: Fullscreen at the far right, the position text left of it.
    const ToolbarButtonSpec fullscreen{"Fullscreen", ui::Icon::Expand, Action::Fullscreen};
    // Measured from the right edge, independent of the row's x: in a 600-point window it starts at
    // 560.
    const float fx = origin.x + width - kMargin - kButton;
    if (toolbar_button(palette, fullscreen, {},
                       action_hint(keymap, "Fullscreen", Action::Fullscreen), ImVec2(fx, y))
            .clicked) {
      commands.push_back(panel_command(PanelKind::RunAction, std::uint8_t(Action::Fullscreen)));
    }
    if (auto position = toolbar_position_text(model)) {
      const ui::LaidOutText text = ui::panel_label(*position, kPositionFont, palette.text_weak);
      // The text's right edge is fixed, 14 points left of Fullscreen, so longer numbers grow to
      // the left.
      const float right = fx - kSpacing - kGroupGap;
      ui::paint_laid_out(
          list, ImVec2(right - text.size.x, origin.y + kToolbarHeight / 2 - text.size.y / 2), text);
    }
  }
  // ImGui wants End after each Begin, even one that returned false, so it stands outside the if.
  ImGui::End();
  // Must match the three style pushes before Begin.
  ImGui::PopStyleVar(3);
  return held_nav;
}

}  // namespace rk::app
