/*
 * Draws the subtitle settings as rows of controls that edit the SettingsForm in place, and marks
 * the form field behind a control when its value changes. The preview comes first and reads the
 * form before the controls run, so an edit shows in it on the next frame. It renders through the
 * rasterizer only when its key differs from the cached one. The shadow is kept in the form beside
 * the style, and previewed_style joins the two.
 */
#include "rk-app/dialogs/settings/subtitles_page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "rk-app-core/subtitles/subtitle_preview.h"
#include "rk-app/dialogs/settings/settings_rows.h"
#include "rk-platform/utf8_text.h"
#include "rk-ui/buttons.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/toggle_switch.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

// A font-relative size shown in pixels of the reference font.
bool font_px_slider(const rk::ui::Palette& p, const char* id, float& fraction,
                    const SliderSpec& spec) {
  // A ratio of 0.1 shows as 4.75 px, and 4.75 px is stored as 0.1 again.
  float shown = fraction * kReferenceFontPx;
  if (!value_slider(p, id, shown, spec)) return false;
  fraction = shown / kReferenceFontPx;
  return true;
}

// The early return matters because whole percents are coarser than alpha bytes. An alpha of 129
// shows as 51 %, and 51 % converts back to 130, so writing on every frame would change a colour
// nobody touched.
bool alpha_percent_slider(const rk::ui::Palette& p, const char* id, Rgba& colour) {
  double shown = alpha_percent(colour[3]);
  if (!value_slider(p, id, shown, {.min = 0, .max = 100, .step = 1, .decimals = 0, .suffix = "%"}))
    return false;
  colour[3] = percent_alpha(shown);
  return true;
}

// A fraction shown times 100.
bool percent_slider(const rk::ui::Palette& p, const char* id, float& fraction,
                    const SliderSpec& spec) {
  // The style fields edited through here hold fractions, even those whose names end in _pct: 0.05
  // shows as 5. The slider ranges are in shown units, so a minimum of -50 stores -0.5.
  float shown = fraction * 100.0f;
  if (!value_slider(p, id, shown, spec)) return false;
  fraction = shown / 100.0f;
  return true;
}

void behavior_section(const rk::ui::Palette& p, SettingsForm& form) {
  card_row(p, "Always show forced subtitles",
           "Show signs and foreign dialogue even when subtitles are off", [&] {
             if (switch_control(p, "forced_subtitles", form.forced_subtitles))
               form.mark(FormField::ForcedSubtitles);
           });
}

// The rows collect their changes in `edited`, which is read after the last row, so card_row has to
// run its lambda before it returns. The shadow values lie outside subtitle_style but are reported
// under the same form field.
void legibility_section(const rk::ui::Palette& p, SettingsForm& form) {
  SubtitleStyle& style = form.subtitle_style;
  bool edited = false;
  card_row(p, "Outline", "A dark edge around the letters, so they read over a bright picture", [&] {
    edited |= font_px_slider(p, "outline", style.outline_ratio,
                             {.min = 0, .max = 4, .step = 0.25, .decimals = 2, .suffix = " px"});
  });
  card_row(p, "Outline opacity", nullptr, [&] {
    // Written as a negated comparison so that a NaN ratio disables the row as well as zero or a
    // negative one. The outline slider above has already run, so dragging it to zero greys this
    // row in the same frame.
    rk::ui::DisabledScope disabled(!(style.outline_ratio > 0));
    edited |= alpha_percent_slider(p, "outline_opacity", style.outline_color);
  });
  card_row(p, "Background", "A box behind the text. Zero turns it off",
           [&] { edited |= alpha_percent_slider(p, "background_opacity", style.background); });
  card_row(p, "Drop shadow", nullptr,
           [&] { edited |= switch_control(p, "shadow_on", form.subtitle_shadow_on); });
  // Switching the shadow off only hides these rows. The values stay in the form and come back when
  // it is switched on again.
  if (form.subtitle_shadow_on) {
    Shadow& shadow = form.subtitle_shadow;
    card_row(p, "Blur", nullptr, [&] {
      edited |= font_px_slider(p, "blur", shadow.blur_ratio,
                               {.min = 0, .max = 10, .step = 0.5, .decimals = 1, .suffix = " px"});
    });
    card_row(p, "Offset X", nullptr, [&] {
      edited |= font_px_slider(p, "offset_x", shadow.dx_ratio,
                               {.min = -5, .max = 5, .step = 0.5, .decimals = 1, .suffix = " px"});
    });
    card_row(p, "Offset Y", nullptr, [&] {
      edited |= font_px_slider(p, "offset_y", shadow.dy_ratio,
                               {.min = -5, .max = 5, .step = 0.5, .decimals = 1, .suffix = " px"});
    });
    card_row(p, "Shadow opacity", nullptr,
             [&] { edited |= alpha_percent_slider(p, "shadow_opacity", shadow.color); });
  }
  if (edited) form.mark(FormField::SubtitleStyle);
}

void position_section(const rk::ui::Palette& p, SettingsForm& form) {
  float& offset = form.subtitle_style.vertical_offset_pct;
  // The hint is chosen before the slider runs, so it follows a moved offset one frame later.
  card_row(p, "Vertical", vertical_offset_hint(offset), [&] {
    if (percent_slider(p, "vertical", offset,
                       {.min = -50, .max = 90, .step = 1, .decimals = 0, .suffix = "%"}))
      form.mark(FormField::SubtitleStyle);
  });
}

// Entry 0 is a label, not a family name: choosing it stores no family at all. The loop in
// font_family_combo relies on it staying first.
constexpr const char* kFontFamilies[] = {"System",  "Helvetica",       "Arial",
                                         "Verdana", "Tahoma",          "Trebuchet MS",
                                         "Georgia", "Times New Roman", "Courier New"};

bool font_family_combo(const rk::ui::Palette& p, SubtitleStyle& style) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const std::string shown = font_combo_text(style.font_family);
  bool changed = false;
  ImGui::SetNextItemWidth(kComboWidth);
  ImGui::PushFont(ui.font(rk::ui::TextStyle::Body));
  rk::ui::UiContext::current().note_text(shown);
  if (ImGui::BeginCombo("##font_family", shown.c_str())) {
    {
      // Ends before EndCombo: the list's window must close with the style it opened with.
      rk::ui::StyleScope popup_style(ui, rk::ui::build_style(p.dark));
      // No family becomes an empty string here, so it compares equal to entry 0. A stored family
      // that is not in the list still shows in the closed combo, but no entry is highlighted.
      const std::string working = style.font_family.value_or(std::string());
      for (std::size_t i = 0; i < std::size(kFontFamilies); ++i) {
        const std::string value = i == 0 ? std::string() : kFontFamilies[i];
        // Picking the entry that is already selected is not an edit, so the form is not marked for
        // it.
        if (ImGui::Selectable(kFontFamilies[i], working == value) && working != value) {
          style.font_family = value.empty() ? std::nullopt : std::optional<std::string>(value);
          changed = true;
        }
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopFont();
  return changed;
}

// The preview area: the cached texture, rendered again when its key changed.
void preview_area(const rk::ui::Palette& p, const SettingsForm& form, SubtitlePreviewCache& cache,
                  rk::hud::SubtitleRasterizer* rasterizer, std::uint32_t max_side) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  // The floor keeps the division by ppp below finite, and the one after it keeps the clamp in
  // `side` valid, whose upper bound must not be under 1.
  const float ppp = std::max(ui.pixels_per_point(), 0.01f);
  max_side = std::max(max_side, 1u);
  // Points against a limit in pixels: with a limit of 4096 at 2 pixels per point the preview is at
  // most 2048 points wide.
  float width = std::min(ImGui::GetContentRegionAvail().x, float(max_side) / ppp);
  // Also true for NaN. The area then takes the width at hand, while `side` still holds the texture
  // to max_side.
  if (!(width >= 1.0f)) width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect area(pos, ImVec2(pos.x + width, pos.y + kPreviewHeight));
  // The area is drawn by hand, so its space must be reported to the layout. Id 0 makes it an item
  // that takes no input.
  ImGui::ItemSize(area.GetSize());
  ImGui::ItemAdd(area, 0);
  ImDrawList* list = ImGui::GetWindowDrawList();

  if (!rasterizer) {
    list->AddRectFilled(area.Min, area.Max, p.card.packed(), 8.0f);
    const rk::ui::FontId font{13.0f, rk::ui::FontFamily::Proportional};
    const char* text = "Loading fonts\xE2\x80\xA6";
    const ImVec2 size = rk::ui::text_size(ui.font(font), font.size, text);
    rk::ui::paint_text(list, ui.font(font), font.size,
                       ImVec2(area.GetCenter().x - size.x / 2, area.GetCenter().y - size.y / 2),
                       p.text_weak, text);
    // Nothing here announces that the fonts are ready, so the page asks to be drawn again and
    // looks at the pointer anew. The cache stays untouched meanwhile.
    ui.request_repaint_after(0.05);
    return;
  }

  // Turns points into texture pixels, from 1 to max_side: 150 points at 1.5 pixels per point give
  // 225. The clamp runs on the double, before the narrowing to an unsigned integer.
  const auto side = [&](float points) {
    const double px = std::round(double(points) * ppp);
    return std::uint32_t(std::clamp(px, 1.0, double(max_side)));
  };
  const auto& bar_colour = p.dark ? form.letterbox : form.letterbox_light;
  // The key holds the inputs that decide the pixels. The scale and max_side are left out because
  // they act only through width and height; the theme acts through the bar colour.
  SubtitlePreviewKey key{.style = previewed_style(form),
                         .width = side(width),
                         .height = side(kPreviewHeight),
                         .background = {fraction_byte(bar_colour[0]), fraction_byte(bar_colour[1]),
                                        fraction_byte(bar_colour[2])}};
  // Compared field by field, so a new key field must be added here too, or a change in it would
  // leave the old picture standing.
  const bool same = cache.texture && cache.key.style == key.style && cache.key.width == key.width &&
                    cache.key.height == key.height && cache.key.background == key.background;
  if (!same) {
    // The first component goes into the lowest byte: 1, 2, 3 pack to 0x030201.
    const std::uint32_t bar = std::uint32_t(key.background[0]) |
                              (std::uint32_t(key.background[1]) << 8) |
                              (std::uint32_t(key.background[2]) << 16);
    // Every pixel is opaque, so its straight and premultiplied forms are the same bytes.
    std::vector<std::uint8_t> pixels =
        render_subtitle_preview(*rasterizer, key.style, key.width, key.height, bar);
    cache.texture = ui.textures().add("subtitle-preview", key.width, key.height, std::move(pixels),
                                      {.linear_filter = true});
    // Moved only now, since the render and the texture upload above still read the key.
    cache.key = std::move(key);
  }
  // The texture is stretched over the area, so a side that was clamped to max_side still fills it,
  // only less sharply.
  list->AddImage(cache.texture.id(), area.Min, area.Max);
  ImGui::Dummy(ImVec2(0, kSectionGap));
}

void restore_defaults_row(const rk::ui::Palette& p, SettingsForm& form) {
  const char* label = "Restore Defaults";
  // The right edge of the content. The button starts its own width to the left of it, which aligns
  // it right.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(
      ImVec2(right - rk::ui::button_size(label).x, ImGui::GetCursorScreenPos().y));
  if (!rk::ui::plain_button(p, label).clicked) return;
  // The switch and the shadow values need their own reset because they are not part of
  // subtitle_style. The forced-subtitles switch is left as it is.
  form.subtitle_shadow_on = false;
  form.subtitle_shadow = kEditorShadow;
  form.subtitle_style = SubtitleStyle{};
  form.mark(FormField::SubtitleStyle);
}

}  // namespace

// Replaces whatever shadow subtitle_style itself carries, so the switch alone decides whether
// there is one.
SubtitleStyle previewed_style(const SettingsForm& form) {
  SubtitleStyle style = form.subtitle_style;
  style.shadow =
      form.subtitle_shadow_on ? std::optional<Shadow>(form.subtitle_shadow) : std::nullopt;
  return style;
}

// 128 gives 50.2 and so 50. Each whole percent survives the way to a byte and back, as one percent
// spans 2.55 byte steps; a byte may not survive the opposite trip.
int alpha_percent(std::uint8_t alpha) { return int(std::lround(double(alpha) / 255.0 * 100.0)); }

std::uint8_t percent_alpha(double percent) {
  // Only NaN differs from itself. It has to leave here because lround has no defined result for
  // it.
  if (!(percent == percent)) return 0;
  // Rounded first, then clamped: 50 gives 127.5 and so 128, while 150 gives 383 and ends at 255.
  return std::uint8_t(std::clamp(std::lround(percent / 100.0 * 255.0), 0L, 255L));
}

// The offset is a fraction, so the band around zero is 0.1 percent wide on either side. A tiny
// rounding remainder from the slider therefore still reads as the bottom edge.
const char* vertical_offset_hint(float offset) {
  if (offset > 0.001f) return "Inside the picture, above its bottom edge";
  if (offset < -0.001f) return "Below the picture, in the letterbox bar";
  return "On the picture's bottom edge";
}

std::string font_combo_text(const std::optional<std::string>& family) {
  // Trimming serves the test alone; a family with spaces around its name is returned as stored.
  if (!family || rk::platform::trim_white_space(*family).empty()) return "System";
  return *family;
}

void subtitle_text_section(const rk::ui::Palette& p, SettingsForm& form) {
  SubtitleStyle& style = form.subtitle_style;
  bool edited = false;
  card_row(p, "Font", "System uses the OS sans", [&] { edited |= font_family_combo(p, style); });
  card_row(p, "Size", "Percent of screen height", [&] {
    edited |= percent_slider(p, "size", style.size_pct,
                             {.min = 1, .max = 17, .step = 0.1, .decimals = 1, .suffix = "%"});
  });
  card_row(p, "Opacity", "Fades the whole subtitle, including its outline and background", [&] {
    edited |= percent_slider(p, "opacity", style.opacity,
                             {.min = 0, .max = 100, .step = 1, .decimals = 0, .suffix = "%"});
  });
  if (edited) form.mark(FormField::SubtitleStyle);
}

void subtitle_layout_section(const rk::ui::Palette& p, SettingsForm& form) {
  SubtitleStyle& style = form.subtitle_style;
  bool edited = false;
  card_row(p, "Text color", nullptr, [&] { edited |= colour_button("##text_color", style.color); });
  card_row(p, "Outline color", nullptr,
           [&] { edited |= colour_button("##outline_color", style.outline_color); });
  // This row stays active while the shadow is off. The colour is kept in the form and shows once
  // the shadow is switched on.
  card_row(p, "Shadow color", nullptr,
           [&] { edited |= colour_button("##shadow_color", form.subtitle_shadow.color); });
  card_row(p, "Background color", nullptr,
           [&] { edited |= colour_button("##background_color", style.background); });
  card_row(
      p, "Max width", "How far a line runs before it wraps, as a percent of screen width", [&] {
        edited |= percent_slider(p, "max_width", style.max_line_pct,
                                 {.min = 20, .max = 100, .step = 1, .decimals = 0, .suffix = "%"});
      });
  card_row(p, "Line spacing", nullptr, [&] {
    // The one slider in this section without a conversion: the factor is stored as shown.
    edited |= value_slider(p, "line_spacing", style.line_spacing,
                           {.min = 0.8, .max = 2.0, .step = 0.05, .decimals = 2, .suffix = "x"});
  });
  if (edited) form.mark(FormField::SubtitleStyle);
}

void subtitles_page(const rk::ui::Palette& palette, SettingsForm& form, SubtitlePreviewCache& cache,
                    rk::hud::SubtitleRasterizer* rasterizer, std::uint32_t max_texture_side) {
  preview_area(palette, form, cache, rasterizer, max_texture_side);
  section(palette, "Behavior", [&] { behavior_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "Text", [&] { subtitle_text_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "Legibility", [&] { legibility_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "Position", [&] { position_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "Layout and Color", [&] { subtitle_layout_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kRowGap));
  restore_defaults_row(palette, form);
}

}  // namespace rk::app
