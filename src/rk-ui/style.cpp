/*
 * Builds the complete look of a theme from its palette, makes it a context's style, and swaps in
 * another for a nested scope. The toolkit's own colours are premultiplied once, straight after
 * they are loaded, and the palette's colours are then written over them unchanged. StyleScope
 * works through ImGui's push and pop stacks and keeps the outer kit style itself, so both halves
 * return together when it ends.
 */
#include "style.h"

#include <iterator>
#include <utility>

#include "rk-ui/ui_context.h"

namespace rk::ui {

namespace {

// A change of format alone: the channels are not multiplied or divided by alpha, so a
// premultiplied colour stays so.
ImVec4 vec4(Colour c) { return ImGui::ColorConvertU32ToFloat4(c.packed()); }

// The toolkit's own colours are unmultiplied; the renderer draws premultiplied ones.
void premultiply_toolkit_colours(ImGuiStyle& style) {
  // Not repeatable: a second run would darken translucent entries again. It belongs between
  // loading the toolkit's colours and set_colours.
  for (ImVec4& colour : style.Colors) {
    const Colour c = Colour::from_packed(ImGui::ColorConvertFloat4ToU32(colour));
    colour = vec4(premultiplied(c.r, c.g, c.b, c.a));
  }
}

// Fields not set here keep ImGui's defaults, for example ItemInnerSpacing, which StyleScope still
// pushes.
void set_spacing(ImGuiStyle& s) {
  s.ItemSpacing = ImVec2(8, 8);
  s.WindowPadding = ImVec2(6, 6);
  s.FramePadding = ImVec2(12, 8);  // the button padding
  s.IndentSpacing = 24;
  s.ScrollbarSize = 10;
  s.ScrollbarRounding = 5;
  s.GrabMinSize = 12;
  s.WindowRounding = 8;
  s.WindowBorderSize = 1;
  s.FrameRounding = 4;
  s.GrabRounding = 4;
  s.FrameBorderSize = 1;
  // Disabled widgets are faded by the kit in premultiplied form (see disabled.h): the toolkit's
  // own fade scales alpha alone, which premultiplied colours cannot take.
  s.DisabledAlpha = 1.0f;
}

// Entries not assigned here, such as the tab and plot colours, keep the toolkit's premultiplied
// values.
void set_colours(Style& style, const Palette& p) {
  ImVec4* c = style.imgui.Colors;
  const Colour faded_text = linear_multiply(p.text, 0.6f);
  c[ImGuiCol_Text] = vec4(p.text);
  c[ImGuiCol_TextDisabled] = vec4(p.text_weak);
  c[ImGuiCol_WindowBg] = vec4(style.window_fill);
  // Transparent, so a child area shows the window beneath it.
  c[ImGuiCol_ChildBg] = vec4(kTransparent);
  c[ImGuiCol_PopupBg] = vec4(style.window_fill);
  c[ImGuiCol_Border] = vec4(p.wash);
  c[ImGuiCol_BorderShadow] = vec4(kTransparent);
  c[ImGuiCol_FrameBg] = vec4(style.extreme_bg);
  c[ImGuiCol_FrameBgHovered] = vec4(p.control_hover);
  c[ImGuiCol_FrameBgActive] = vec4(p.control_hover);
  c[ImGuiCol_Button] = vec4(p.control);
  c[ImGuiCol_ButtonHovered] = vec4(p.control_hover);
  c[ImGuiCol_ButtonActive] = vec4(p.control_hover);
  c[ImGuiCol_Header] = vec4(style.selection_fill);
  c[ImGuiCol_HeaderHovered] = vec4(p.control_hover);
  c[ImGuiCol_HeaderActive] = vec4(p.control_hover);
  c[ImGuiCol_CheckMark] = vec4(p.text);
  c[ImGuiCol_SliderGrab] = vec4(p.accent);
  c[ImGuiCol_SliderGrabActive] = vec4(p.accent);
  c[ImGuiCol_TextSelectedBg] = vec4(style.selection_fill);
  c[ImGuiCol_NavHighlight] = vec4(p.accent);
  c[ImGuiCol_Separator] = vec4(p.wash);
  c[ImGuiCol_ResizeGrip] = vec4(kTransparent);
  c[ImGuiCol_TableRowBg] = vec4(kTransparent);
  c[ImGuiCol_TableRowBgAlt] = vec4(style.faint_bg);
  // Scroll bars: no background, the handle in the text colour at 0.6, at full strength when the
  // pointer is on it or drags it (the toolkit has no dormant state of its own).
  c[ImGuiCol_ScrollbarBg] = vec4(kTransparent);
  c[ImGuiCol_ScrollbarGrab] = vec4(faded_text);
  c[ImGuiCol_ScrollbarGrabHovered] = vec4(p.text);
  c[ImGuiCol_ScrollbarGrabActive] = vec4(p.text);
}

}  // namespace

Style build_style(bool dark) {
  const Palette p = palette(dark);
  Style style;
  style.dark = dark;
  if (dark) {
    // Given an address, ImGui fills this copy; without one it would write to the live style of the
    // current context.
    ImGui::StyleColorsDark(&style.imgui);
  } else {
    ImGui::StyleColorsLight(&style.imgui);
  }
  premultiply_toolkit_colours(style.imgui);
  set_spacing(style.imgui);

  style.text_styles = {{TextStyle::Small, {12.5f, FontFamily::Proportional}},
                       {TextStyle::Body, {14.5f, FontFamily::Proportional}},
                       {TextStyle::Button, {14.5f, FontFamily::Proportional}},
                       {TextStyle::Heading, {26.0f, FontFamily::Proportional}},
                       {TextStyle::Monospace, {13.0f, FontFamily::Monospace}}};

  style.window_fill = p.bg;
  style.panel_fill = p.bg;
  style.window_outline = p.wash;
  style.extreme_bg = p.control;
  style.faint_bg = dark ? Colour::hex(0x282828) : Colour::hex(0xEEEEEE);
  style.noninteractive = {.fill = p.bg,
                          .weak_fill = p.bg,
                          .outline_width = 1,
                          .outline = p.wash,
                          .text = p.text,
                          .rounding = 4};
  style.inactive = {.fill = p.control,
                    .weak_fill = p.control,
                    .outline_width = 1,
                    .outline = p.wash,
                    .text = p.text,
                    .rounding = 4};
  style.hovered = {.fill = p.control_hover,
                   .weak_fill = p.control_hover,
                   .outline_width = 1,
                   .outline = p.accent,
                   .text = p.text,
                   .rounding = 4};
  // Shares its fills with the hovered state; the outline, white on dark or black on light, is what
  // tells the two apart.
  style.active = {.fill = p.control_hover,
                  .weak_fill = p.control_hover,
                  .outline_width = 1,
                  .outline = dark ? kWhite : kBlack,
                  .text = p.text,
                  .rounding = 4};
  // The same values as inactive, so opening a widget does not change its look by itself.
  style.open = {.fill = p.control,
                .weak_fill = p.control,
                .outline_width = 1,
                .outline = p.wash,
                .text = p.text,
                .rounding = 4};
  // On an opaque accent the alpha becomes 255 x 0.55 = 140, so what lies under a selection shows
  // through.
  style.selection_fill = linear_multiply(p.accent, 0.55f);
  style.selection_outline = p.text;
  style.hyperlink = p.accent;
  // Has to come last: it copies window_fill, extreme_bg, faint_bg and selection_fill, which would
  // still hold their defaults further up.
  set_colours(style, p);
  return style;
}

void apply_theme(UiContext& context, bool dark) { context.set_style(build_style(dark)); }

// Takes the outer style before anything is changed. The destructor pops by count, so whatever is
// pushed inside the scope must be popped before it ends, and nested scopes must close in reverse
// order.
StyleScope::StyleScope(UiContext& context, Style style)
    : context_(context), outer_(context.style()) {
  const ImGuiStyle& s = style.imgui;
  for (int colour = 0; colour < ImGuiCol_COUNT; ++colour) {
    ImGui::PushStyleColor(colour, s.Colors[colour]);
  }
  // ImGui has separate overloads for two-component and single values and asserts on a mismatch,
  // hence two arrays. ImGui spacing fields missing from both, such as PopupRounding, keep the
  // outer value inside the scope.
  const std::pair<ImGuiStyleVar, ImVec2> pairs[] = {
      {ImGuiStyleVar_WindowPadding, s.WindowPadding},
      {ImGuiStyleVar_FramePadding, s.FramePadding},
      {ImGuiStyleVar_ItemSpacing, s.ItemSpacing},
      {ImGuiStyleVar_ItemInnerSpacing, s.ItemInnerSpacing}};
  const std::pair<ImGuiStyleVar, float> singles[] = {
      {ImGuiStyleVar_WindowRounding, s.WindowRounding},
      {ImGuiStyleVar_WindowBorderSize, s.WindowBorderSize},
      {ImGuiStyleVar_FrameRounding, s.FrameRounding},
      {ImGuiStyleVar_FrameBorderSize, s.FrameBorderSize},
      {ImGuiStyleVar_IndentSpacing, s.IndentSpacing},
      {ImGuiStyleVar_ScrollbarSize, s.ScrollbarSize},
      {ImGuiStyleVar_ScrollbarRounding, s.ScrollbarRounding},
      {ImGuiStyleVar_GrabMinSize, s.GrabMinSize},
      {ImGuiStyleVar_GrabRounding, s.GrabRounding}};
  for (const auto& [var, value] : pairs) ImGui::PushStyleVar(var, value);
  for (const auto& [var, value] : singles) ImGui::PushStyleVar(var, value);
  // 4 pairs and 9 singles make 13. Counting from the arrays keeps the pop right when an entry is
  // added.
  vars_ = int(std::size(pairs) + std::size(singles));
  // Moved after the last push, because `s` refers into `style`.
  context_.set_kit_style(std::move(style));
}

StyleScope::~StyleScope() {
  ImGui::PopStyleVar(vars_);
  ImGui::PopStyleColor(ImGuiCol_COUNT);
  context_.set_kit_style(std::move(outer_));
}

}  // namespace rk::ui
