// The info line's text and its HUD layer.

#include "rk-app-core/commands/info_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "rk-app-core/engine/app_core.h"
#include "rk-hud/info_line.h"
#include "rk-hud/toast.h"

namespace rk::app {

namespace {

// Rounded to nearest with ties to even: the current rounding mode's own rounding.
std::string fixed(double value, int decimals) {
  // Made for 0 or 1 decimals: any count but 0 rounds to tenths, however many digits are then
  // printed.
  const double scale = decimals == 0 ? 1.0 : 10.0;
  // Rounding comes before formatting, so a tie is settled on the scaled value: 1.25 becomes 12.5,
  // then 12, and prints as "1.2"; 1.35 becomes 13.5, then 14, and prints as "1.4".
  return fmt::format("{:.{}f}", std::nearbyint(value * scale) / scale, decimals);
}

// The pieces come as pointers, so nothing is copied and absent ones are skipped; their order in
// the list is their order in the line.
std::string joined(std::initializer_list<const std::optional<std::string>*> pieces,
                   bool live = false) {
  std::string out;
  const auto add = [&](std::string_view piece) {
    // The joiner goes in only after earlier text, so an absent first piece leaves no joiner at the
    // front.
    if (!out.empty()) out += kInfoLineJoiner;
    out += piece;
  };
  for (const auto* piece : pieces) {
    if (*piece) add(**piece);
  }
  if (live) add("Live");
  return out;
}

std::optional<std::string> name_segment(std::string_view display_name,
                                        const std::optional<std::string>& folder_of_file,
                                        const Settings& settings) {
  // Only the last slash splits the name: "2023/June/IMG_1.jpg" gives the folder "2023/June" and
  // the file "IMG_1.jpg", and the folder on disk is then not used.
  const auto slash = display_name.rfind('/');
  std::optional<std::string> folder;
  std::string file(display_name);
  if (slash != std::string_view::npos) {
    folder = std::string(display_name.substr(0, slash));
    file = std::string(display_name.substr(slash + 1));
  } else {
    folder = folder_of_file;
  }
  std::string name;
  if (settings.info_show_folder && settings.info_show_filename) {
    // An absent or empty folder leaves the bare file name, without a slash before it.
    name = folder && !folder->empty() ? fmt::format("{}/{}", *folder, file) : file;
  } else if (settings.info_show_filename) {
    name = file;
  } else if (settings.info_show_folder && folder) {
    name = *folder;
  }
  // Both switches off, or the folder alone wanted where there is none, ends here: the piece is
  // absent, not empty.
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

// At scale 1 a 1920×1080 window gives 0.015 × 1080 = 16.2, so 16 pixels; a 400×300 one gives 4.5,
// which the 10-point minimum lifts to 10. The outer minimum keeps one pixel at tiny scales.
std::uint32_t hud_margin(Viewport window, float scale) {
  const float m = 0.015f * static_cast<float>(std::min(window.width, window.height));
  return static_cast<std::uint32_t>(std::max(std::lround(std::max(m, 10.0f * scale)), 1L));
}

// The unit is chosen from the exact byte count before rounding, so 999'999 stays in KB and reads
// "1000 KB", not "1 MB".
std::string format_size(std::uint64_t bytes) {
  const double n = static_cast<double>(bytes);
  if (bytes < 1'000) return fmt::format("{} B", bytes);
  if (bytes < 1'000'000) return fixed(n / 1e3, 0) + " KB";
  if (bytes < 1'000'000'000) return fixed(n / 1e6, 0) + " MB";
  return fixed(n / 1e9, 1) + " GB";
}

InfoLineSegments info_line_segments(const ItemInfo& info, const std::optional<std::string>& folder,
                                    const Settings& settings, bool live) {
  InfoLineSegments segments;
  segments.name = name_segment(info.name, folder, settings);
  if (settings.info_show_resolution) {
    // One setting governs both texts: a known byte size takes the place of the resolution.
    segments.size = info.size ? format_size(*info.size)
                              : fmt::format("{}×{}", info.full_width, info.full_height);
  }
  if (settings.info_show_codec) segments.format = std::string(info.format_label);
  segments.live = live;
  return segments;
}

std::string info_line_text(const InfoLineSegments& segments) {
  return joined({&segments.name, &segments.size, &segments.format}, segments.live);
}

std::string info_line_base(const InfoLineSegments& segments) {
  return joined({&segments.name, &segments.size});
}

// lround takes halves away from zero, unlike the sizes above: 50 % is 127.5 and gives 128. Values
// over 100 count as 100.
std::uint8_t hud_panel_alpha(std::uint8_t opacity_percent) {
  const double share = std::min<double>(opacity_percent, 100) / 100.0;
  return static_cast<std::uint8_t>(std::clamp(std::lround(share * 255), 0L, 255L));
}

std::optional<std::string> AppCore::folder_name() const {
  if (!displayed || !source) return std::nullopt;
  const auto path = source->item_path(*displayed);
  // A bare relative file name has no parent path. A file directly in the root has one, "/", but
  // its last part is empty, so the check below turns that into no folder too.
  if (!path || !path->has_parent_path()) return std::nullopt;
  std::string name = path->parent_path().filename().string();
  if (name.empty()) return std::nullopt;
  return name;
}

// Reads only the companions already looked up: an item with no entry yet counts as not live, as
// does one whose entry holds no companion.
bool AppCore::displayed_is_live_photo() const {
  if (!displayed) return false;
  const auto cached = live_photo_companions.find(*displayed);
  return cached != live_photo_companions.end() && cached->second.has_value();
}

std::optional<InfoLineSegments> AppCore::displayed_info_segments() const {
  if (!displayed_info) return std::nullopt;
  return info_line_segments(*displayed_info, folder_name(), settings, displayed_is_live_photo());
}

// Absent means no item information; an empty string means that there is information but every
// piece is switched off. has_info_line() treats both as no line.
std::optional<std::string> AppCore::info_line_parts() const {
  const auto segments = displayed_info_segments();
  if (!segments) return std::nullopt;
  return info_line_text(*segments);
}

std::optional<std::string> AppCore::info_line_base_text() const {
  const auto segments = displayed_info_segments();
  if (!segments) return std::nullopt;
  return info_line_base(*segments);
}

bool AppCore::has_info_line() const {
  if (panels_hidden || (!info_shown && !controls_hide_at)) return false;
  const auto parts = info_line_parts();
  return parts && !parts->empty();
}

// has_info_line() is true only when displayed_info is set, so the lines below read it without a
// check of their own. The codec, live and animated marks travel beside the text, which therefore
// holds only the base pieces.
std::optional<InfoLineOverlay> AppCore::info_line_for_overlay() const {
  if (!has_info_line()) return std::nullopt;
  InfoLineOverlay line;
  line.text = info_line_base_text().value_or(std::string());
  if (settings.info_show_codec) line.codec = std::string(displayed_info->format_label);
  line.live = displayed_is_live_photo();
  line.animated = !line.live && displayed_info->animation != rk::decode::kNoTag;
  return line;
}

// Draws for the current item without asking whether the line should be up; tick_info_line()
// decides that. Recording the item at the end is what stops the next tick from drawing again.
void AppCore::refresh_info_line() {
  if (overlay_draws_info_line) {
    // The overlay asks for the line itself every time it draws.
    const std::optional<std::string> text = info_line_parts();
    info_line_shown = text && !text->empty();
    info_line_item = displayed;
    return;
  }
  // Returns before the item is recorded, so the tick tries again until there are fonts.
  if (!hud_fonts) return;
  const std::optional<std::string> text = info_line_parts();
  // While a video plays its progress row stands under the text.
  std::optional<rk::hud::HudBitmap> pill;
  if (text && !text->empty()) {
    const float size = std::max(8.0f, 15.0f * scale_factor);
    const auto pad = static_cast<std::uint32_t>(std::max(std::lround(7.0f * scale_factor), 2L));
    // The palette's own alpha is dropped and the opacity setting put in the top byte: 60 % gives
    // 153, or 0x99.
    const std::uint32_t colour = (hud_fonts->palette.panel & 0x00FF'FFFFu) |
                                 std::uint32_t{hud_panel_alpha(settings.info_opacity)} << 24;
    if (const auto progress = video_progress()) {
      pill = rk::hud::draw_info_line(
          *hud_fonts, *text,
          rk::hud::VideoProgress{progress->elapsed, progress->total, progress->fraction}, size, pad,
          colour);
    } else {
      pill = rk::hud::draw_toast(*hud_fonts, *text, size, pad, std::nullopt, colour);
    }
  }
  if (render_host) {
    const auto align = static_cast<std::uint8_t>(settings.info_line_align);
    if (pill) {
      // The host gets the address of this local, which is gone after the block, so the address
      // must not be kept.
      const rk::render::HudBitmap layer{pill->pixels, pill->width, pill->height};
      render_host->set_info_line_layer(&layer, hud_margin(window_size, scale_factor), align);
    } else {
      render_host->set_info_line_layer(nullptr, 0, align);
    }
  }
  info_line_shown = pill.has_value();
  info_line_item = displayed;
  render_frame();
}

// Runs on every tick while the line is unwanted, so the early return keeps it from rendering a
// frame each time. Forgetting the item makes the line come back for the same item once it is
// wanted again.
void AppCore::take_down_info_line() {
  if (!info_line_shown) return;
  info_line_shown = false;
  info_line_item.reset();
  if (overlay_draws_info_line) return;
  if (render_host) render_host->set_info_line_layer(nullptr, 0, 2);
  render_frame();
}

// The comparison covers absent lines too: a line appearing, changing or vanishing queues one
// request, and an unchanged one queues none.
void AppCore::sync_overlay_info_line() {
  if (!overlay_draws_info_line) return;
  auto line = info_line_for_overlay();
  if (line == overlay_info_line) return;
  overlay_info_line = std::move(line);
  queue_refresh_overlay(shell_requests);
}

void AppCore::tick_info_line(bool auto_advancing, bool held_keys_active) {
  // The playback controls bring the line up for a while with the info toggle off.
  if ((!info_shown && !controls_hide_at) || panels_hidden || auto_advancing) {
    take_down_info_line();
    return;
  }
  // An old line stays up here; it is neither redrawn nor taken down. Below, only a change of item
  // counts, so a changed setting on the same item needs its own call of refresh_info_line().
  if (!displayed_info || held_keys_active) return;
  // Drawn once per displayed item; an empty line is remembered as drawn too.
  if (info_line_item != displayed) refresh_info_line();
}

}  // namespace rk::app
