/*
 * Draws the media pill and the live button as borderless ImGui windows whose place and size are
 * set anew in each pass. measure_media_pill adds up text sizes, gaps and margins, place_media_pill
 * turns that size into a rectangle on the screen, and draw_media_pill lays the parts out inside
 * the rectangle it is handed. The drawing code repeats the offsets that the measuring code adds
 * up, so the two must change together or parts will overlap or run past the edge. Clicks and drags
 * don't act here: they are appended to the caller's PanelCommands.
 */
#include "rk-app/overlay/media_pill.h"

#include <algorithm>
#include <cmath>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-ui/icon.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/shortcut_chips.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr ui::FontId kInfoFont{13.5f, ui::FontFamily::Proportional};
constexpr ui::FontId kTagFont{11.0f, ui::FontFamily::Proportional};
constexpr ui::FontId kTimeFont{11.5f, ui::FontFamily::Proportional};
constexpr float kBarSpan = 110;

ImVec2 size_of(std::string_view text, ui::FontId font) {
  return ui::panel_label(text, font, ui::kWhite).size;
}

float snap(float v) {
  const float ppp = ui::UiContext::current().pixels_per_point();
  return std::round(v * ppp) / ppp;
}

ImRect snapped(const ImRect& r) {
  return {ImVec2(snap(r.Min.x), snap(r.Min.y)), ImVec2(snap(r.Max.x), snap(r.Max.y))};
}

// Scales alpha together with the colour channels, so a weaker colour is also more see-through: at
// 0.35 a channel of 200 becomes 70. The factor must stay within 0 to 1 for the result to fit a
// byte.
ui::Colour scaled(ui::Colour c, float f) {
  const auto s = [f](std::uint8_t v) { return std::uint8_t(std::lround(v * f)); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// Moves each colour channel 18% of the way to 255 and keeps alpha: 100 becomes 128, while 255
// stays 255, so the byte can't overflow.
ui::Colour lightened(ui::Colour c) {
  const auto up = [](std::uint8_t v) { return std::uint8_t(std::lround(v + (255 - v) * 0.18f)); };
  return {up(c.r), up(c.g), up(c.b), c.a};
}

// ClipWith may leave an inverted rectangle when the two don't overlap; hit_target copes with that
// by asking for at least one point each way.
ImRect clipped(ImRect r, const ImRect& area) {
  r.ClipWith(area);
  return r;
}

// A hit target with a fixed id over `r`; answers (clicked, hovered, active).
struct Hit {
  bool clicked = false, hovered = false, active = false;
};
// The hover and active queries refer to the item submitted last, so they must directly follow the
// button. Callers may go on querying that item, as seek_bar does, until they submit another. The
// minimum size of 1 is needed because InvisibleButton asserts on a zero size.
Hit hit_target(const char* id, const ImRect& r) {
  ImGui::SetCursorScreenPos(r.Min);
  Hit h;
  h.clicked = ImGui::InvisibleButton(
      id, ImVec2(std::max(r.GetWidth(), 1.0f), std::max(r.GetHeight(), 1.0f)));
  h.hovered = ImGui::IsItemHovered();
  h.active = ImGui::IsItemActive();
  return h;
}

// Handles the pointer first and paints afterwards, so the knob already shows this pass's drag. x1
// must be greater than x0, since the pointer's fraction is a division by their distance;
// draw_media_pill calls this just for gaps wider than 8.
void seek_bar(const MediaPill& pill, float x0, float x1, float yc, const ImRect& area,
              const ui::Palette& palette, ui::PanelCommands& commands) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect bar = snapped(ImRect(ImVec2(x0, yc - 2), ImVec2(x1, yc + 2)));
  // The thin bar is hard to hit, so the target reaches 6 points above and below it, and sideways
  // by 4.5, the radius of the resting knob. Clipping keeps it within the pill.
  const ImRect target = clipped(
      ImRect(ImVec2(bar.Min.x - 4.5f, bar.Min.y - 6), ImVec2(bar.Max.x + 4.5f, bar.Max.y + 6)),
      area);
  const Hit hit = hit_target("rk_seek_bar", target);
  // Read while the bar is still the last item; it is the key under which the last sent fraction is
  // stored.
  const ImGuiID id = ImGui::GetItemID();
  const bool engaged = hit.hovered || hit.active;
  if (engaged) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  float f = std::clamp(pill.progress, 0.0f, 1.0f);
  const bool started = ImGui::IsItemActivated();
  const bool stopped = ImGui::IsItemDeactivated();
  // A press and release between two passes reaches the toolkit as a release alone.
  const bool clicked = ui::panel_click(target, hit.clicked, hit.hovered);
  // On the pass of a release the bar is no longer active, so the release has to be tested
  // separately for the final position to be sent.
  if (hit.active || started || stopped || clicked) {
    const float width = x1 - x0;
    // A pointer dragged past either end gives exactly 0 or 1.
    const float p = std::clamp((ImGui::GetIO().MousePos.x - x0) / width, 0.0f, 1.0f);
    ui::DataStore& store = ui::UiContext::current().data();
    const float* last = store.get<float>(id);
    // While dragging, a seek is sent when the pointer is at least one point from the last one
    // sent. On a bar 200 wide with 0.50 sent last, 0.504 is 0.8 points away and is held back,
    // while 0.51 is 2 points away and goes out. Press, release and click skip this test, so the
    // place where a drag ends is sent too.
    if (!last || std::abs(*last - p) * width >= 1 || started || stopped || clicked) {
      store.insert(id, p);
      ui::PanelCommand command = panel_command(PanelKind::SeekVideo);
      command.value = p;
      commands.push_back(command);
    }
    // During a drag the bar follows the pointer, as pill.progress may still hold the earlier
    // position.
    f = p;
  }
  const float radius = bar.GetHeight() / 2;
  list->AddRectFilled(bar.Min, bar.Max, scaled(palette.text_weak, 0.35f).packed(), radius);
  if (f > 0) {
    // The played part is at least as long as the bar is high, so its rounded ends keep their
    // shape: 1% of 200 points would be 2, but about 4 are drawn.
    const float played = std::max((x1 - x0) * f, bar.GetHeight());
    list->AddRectFilled(bar.Min, ImVec2(x0 + played, bar.Max.y), palette.accent.packed(), radius);
  }
  const ImVec2 knob(x0 + (x1 - x0) * f, bar.GetCenter().y);
  list->AddCircleFilled(knob, engaged ? 5.5f : 4.5f,
                        (engaged ? lightened(palette.accent) : palette.accent).packed(), 24);
}

}  // namespace

// Takes the wider of the info line and the transport row, and stacks their heights with 6 above
// and below and 5 between.
ImVec2 measure_media_pill(const MediaPill& pill) {
  const ImVec2 info = size_of(pill.info_text, kInfoFont);
  float width = 11 + info.x;
  // An 8 gap plus a 14.5 icon. Both flags together still take the room of one icon, and
  // draw_media_pill then paints the Live Photo one.
  if (pill.live_mark || pill.film_mark) width += 22.5f;
  // With a tag, 26 is the 8 gap before the chip, 12 of padding inside it and 6 left at the right
  // edge; without one, the plain margin of 11 closes the line.
  width += pill.tag_text.empty() ? 11 : size_of(pill.tag_text, kTagFont).x + 26;
  float height = info.y + 12;
  if (pill.elapsed) {
    const ImVec2 elapsed = size_of(*pill.elapsed, kTimeFont);
    const float total = pill.total ? size_of(*pill.total, kTimeFont).x + 7 : 0;
    // In order: the 12 icon with its 7 gap, the elapsed time, 7 before the bar, the bar's least
    // width, the total with its gap, and two margins of 11.
    width = std::max(width, elapsed.x + 19 + 7 + kBarSpan + total + 22);
    height += elapsed.y + 5;
  }
  return {width, height};
}

// Alignment 1 is centred and 2 is right; other values stay left. For 1 and 2 a pill too wide for
// the screen is held at the left edge, so the start of its text stays visible.
PillRect place_media_pill(const MediaPill& pill, const ImRect& screen) {
  const ImVec2 size = measure_media_pill(pill);
  float x = screen.Min.x + kPanelMargin;
  if (pill.align == 1) x = std::max(screen.Min.x, screen.GetCenter().x - size.x / 2);
  if (pill.align == 2) x = std::max(screen.Min.x, screen.Max.x - kPanelMargin - size.x);
  return {x, screen.Max.y - kPanelMargin - size.y, size.x, size.y};
}

void draw_media_pill(const MediaPill& pill, const PillRect& at, const ui::Palette& palette,
                     std::uint8_t panel_alpha, ui::PanelCommands& commands) {
  ui::UiContext& ui = ui::UiContext::current();
  ImGui::SetNextWindowPos(ImVec2(at.x, at.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(at.w, at.h), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;
  if (!pill.elapsed) flags |= ImGuiWindowFlags_NoInputs;  // clicks pass through
  const bool open = ImGui::Begin(kMediaPillId, nullptr, flags);
  // Begin has read the three variables by now, so they are popped at once, whether or not the
  // window is open. End below must likewise run in both cases.
  ImGui::PopStyleVar(3);
  if (open) {
    const float opacity = std::max(pill.opacity, 0.0f);
    ui::OpacityScope fade(std::min(opacity, 1.0f));
    ui::request_fade_frame(pill.opacity);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImRect area(ImVec2(at.x, at.y), ImVec2(at.x + at.w, at.y + at.h));
    // Painting uses the pixel-aligned rectangle, while hit targets are clipped to the unrounded
    // one, which is the window's own.
    const ImRect r = snapped(area);
    ImRect shadow = r;
    shadow.Translate(ImVec2(0, 3));
    paint_soft_shadow(list, shadow, 11, 60, 12);
    ui::paint_panel_rect(list, r, 11, panel_fill(palette.dark, panel_alpha), 1,
                         panel_border(palette.dark));
    const ImVec2 info = size_of(pill.info_text, kInfoFont);
    // With a transport row the info line sits 6 below the top to leave room beneath it; alone, it
    // is centred in the pill.
    const float yc = pill.elapsed ? r.Min.y + 6 + info.y / 2 : r.GetCenter().y;
    const ui::LaidOutText text = ui::panel_label(pill.info_text, kInfoFont, palette.text);
    ui::paint_laid_out(list, ImVec2(r.Min.x + 11, ui::text_top(yc, info.y)), text);
    float x = r.Min.x + 11 + info.x + 8;
    if (pill.live_mark || pill.film_mark) {
      const ImRect mark(ImVec2(x, yc - 7.25f), ImVec2(x + 14.5f, yc + 7.25f));
      ui::paint_icon(list, mark, pill.live_mark ? ui::Icon::LivePhoto : ui::Icon::Film,
                     palette.text_weak);
      x += 22.5f;
    }
    if (!pill.tag_text.empty()) {
      const ImVec2 tag = size_of(pill.tag_text, kTagFont);
      const ImRect chip =
          snapped(ImRect(ImVec2(x, yc - info.y / 2), ImVec2(x + tag.x + 12, yc + info.y / 2)));
      ui::paint_panel_rect(list, chip, 5,
                           palette.dark ? ui::Colour{0, 0, 0, 130} : ui::Colour{0, 0, 0, 210}, 0,
                           ui::Colour{});
      const ui::LaidOutText label =
          ui::panel_label(pill.tag_text, kTagFont,
                          palette.dark ? ui::Colour::hex(0xE4E4E4) : ui::Colour::hex(0xFAFAFA));
      ui::paint_laid_out(
          list, ImVec2(chip.GetCenter().x - tag.x / 2, ui::text_top(chip.GetCenter().y, tag.y)),
          label);
    }
    if (pill.elapsed) {
      // Asks for about 30 passes a second, so the time and the bar advance without any input. A
      // paused video asks for none here.
      if (pill.playing) ui.request_repaint_after(0.033);
      const ImVec2 elapsed = size_of(*pill.elapsed, kTimeFont);
      const float row_top = r.Min.y + 6 + info.y + 5;
      const float yc2 = row_top + elapsed.y / 2;
      const ImRect icon =
          snapped(ImRect(ImVec2(r.Min.x + 11, yc2 - 6), ImVec2(r.Min.x + 23, yc2 + 6)));
      const ImRect button = clipped(
          ImRect(ImVec2(icon.Min.x - 3, icon.Min.y - 3), ImVec2(icon.Max.x + 3, icon.Max.y + 3)),
          area);
      const Hit play = hit_target("rk_pill_play", button);
      if (play.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ui::paint_icon(list, icon, pill.playing ? ui::Icon::Pause : ui::Icon::Play,
                     play.hovered ? palette.text : palette.text_weak);
      if (ui::panel_click(button, play.clicked, play.hovered)) {
        commands.push_back(panel_command(PanelKind::PlayPause));
      }
      ui::paint_laid_out(list, ImVec2(r.Min.x + 30, ui::text_top(yc2, elapsed.y)),
                         ui::panel_label(*pill.elapsed, kTimeFont, palette.text_weak));
      // The right end of the free space: the total, if there is one, takes its width and a gap of
      // 7 from it, and the seek bar gets what remains after the elapsed time.
      float right = r.Max.x - 11;
      if (pill.total) {
        const ui::LaidOutText total = ui::panel_label(*pill.total, kTimeFont, palette.text_weak);
        ui::paint_laid_out(list, ImVec2(right - total.size.x, ui::text_top(yc2, total.size.y)),
                           total);
        right -= total.size.x + 7;
      }
      const float x0 = r.Min.x + 30 + elapsed.x + 7;
      // A gap this small has no room for a usable bar, and one of zero or less would break the
      // division in seek_bar.
      if (right - x0 > 8) seek_bar(pill, x0, right, yc2, area, palette, commands);
    }
  }
  ImGui::End();
}

void draw_live_button(const LiveButton& button, const std::optional<PillRect>& pill,
                      const ImRect& screen, const ui::Palette& palette, std::uint8_t panel_alpha,
                      ui::PanelCommands& commands) {
  const float width = ui::action_row_width("Play", button.keys);
  // With a pill, 48 is the 24 below it plus the 24 between the two: a pill 30 high puts the
  // button's bottom edge 78 above the screen's. The pivot of (0.5, 1) makes the position mean the
  // bottom centre.
  const float lift = pill ? pill->h + 48 : 24;
  ImGui::SetNextWindowPos(ImVec2(screen.GetCenter().x, screen.Max.y - lift), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowSize(ImVec2(width, 34), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoScrollWithMouse;
  const bool open = ImGui::Begin(kLiveButtonId, nullptr, kFlags);
  ImGui::PopStyleVar(3);
  if (open) {
    // std::clamp would let a NaN through, so an opacity that isn't finite counts as fully opaque.
    const float opacity =
        std::isfinite(button.opacity) ? std::clamp(button.opacity, 0.0f, 1.0f) : 1;
    ui::OpacityScope fade(opacity);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect rect(at, ImVec2(at.x + width, at.y + 34));
    const Hit hit = hit_target("rk_live_play", rect);
    if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ui::Colour base = hit.hovered ? palette.control_hover : palette.control;
    const ui::Colour fill = ui::fade_colour(base, panel_alpha / 255.0f);
    ui::draw_action_row(ImGui::GetWindowDrawList(), rect, palette,
                        button.kind == 1 ? ui::Icon::LivePhoto : ui::Icon::Play, "Play",
                        button.keys, fill, opacity);
    // Sent in each pass that draws the button, with 0 as well as 1, so that the receiver's hover
    // state is also cleared when the pointer leaves.
    commands.push_back(panel_command(PanelKind::LiveButtonHover, hit.hovered ? 1 : 0));
    if (ui::panel_click(rect, hit.clicked, hit.hovered)) {
      commands.push_back(panel_command(PanelKind::PressPlay));
    }
  }
  ImGui::End();
}

}  // namespace rk::app
