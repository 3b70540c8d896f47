#pragma once
// The keys of settings.toml in file order, walked by the reader and the writer alike, and the
// spellings of the enumerations. The nested records (window, subtitle_style and its shadow) are
// tables of their own and are walked separately.

#include <array>
#include <string_view>

#include "settings.h"

namespace rk::app {

// Spellings in code order: the first is code 0. Compared case-sensitively.
template <typename E>
struct EnumSpellings;
template <>
struct EnumSpellings<StartupMode> {
  static constexpr std::array<std::string_view, 3> words = {"fullscreen", "windowed", "remember"};
};
template <>
struct EnumSpellings<ScrollAction> {
  static constexpr std::array<std::string_view, 2> words = {"pan", "zoom"};
};
template <>
struct EnumSpellings<ScaleMode> {
  static constexpr std::array<std::string_view, 3> words = {"fit", "fill", "original"};
};
template <>
struct EnumSpellings<AppearanceMode> {
  static constexpr std::array<std::string_view, 3> words = {"system", "light", "dark"};
};
template <>
struct EnumSpellings<AccentSource> {
  static constexpr std::array<std::string_view, 3> words = {"system", "custom", "brand"};
};
template <>
struct EnumSpellings<InfoLineAlign> {
  static constexpr std::array<std::string_view, 3> words = {"left", "center", "right"};
};
template <>
struct EnumSpellings<DescribeBackend> {
  static constexpr std::array<std::string_view, 3> words = {"auto", "apple_on_device",
                                                            "local_endpoint"};
};

template <typename E>
concept SettingsEnum = requires {
  EnumSpellings<E>::words;
};

// The root keys that stand on lines of their own, in file order. S is Settings or const Settings.
template <typename S, typename Visit>
void for_each_root_field(S& s, Visit&& visit) {
  visit("fullscreen", s.fullscreen);
  visit("startup_mode", s.startup_mode);
  visit("recursive", s.recursive);
  visit("show_archives", s.show_archives);
  visit("start_speed", s.start_speed);
  visit("ramp_secs", s.ramp_secs);
  visit("max_advance_rate", s.max_advance_rate);
  visit("hold_delay_ms", s.hold_delay_ms);
  visit("scroll_action", s.scroll_action);
  visit("scale_mode", s.scale_mode);
  visit("full_res_radius", s.full_res_radius);
  visit("appearance_mode", s.appearance_mode);
  visit("accent_source", s.accent_source);
  visit("accent_custom", s.accent_custom);
  visit("info_line_align", s.info_line_align);
  visit("show_image_info", s.show_image_info);
  visit("glass_toolbar", s.glass_toolbar);
  visit("show_toolbar", s.show_toolbar);
  visit("info_show_folder", s.info_show_folder);
  visit("info_show_filename", s.info_show_filename);
  visit("info_show_resolution", s.info_show_resolution);
  visit("info_show_codec", s.info_show_codec);
  visit("letterbox", s.letterbox);
  visit("letterbox_light", s.letterbox_light);
  visit("info_opacity", s.info_opacity);
  visit("panel_opacity", s.panel_opacity);
  visit("slideshow_interval_secs", s.slideshow_interval_secs);
  // window: a table
  visit("picker_dir", s.picker_dir);
  visit("last_folder", s.last_folder);
  visit("mute_live_audio", s.mute_live_audio);
  visit("subtitles", s.subtitles);
  visit("forced_subtitles", s.forced_subtitles);
  // subtitle_style: a table
  visit("describe_backend", s.describe_backend);
  visit("describe_endpoint", s.describe_endpoint);
  visit("describe_model", s.describe_model);
  visit("describe_auto", s.describe_auto);
  visit("speak_descriptions", s.speak_descriptions);
  visit("describe_prompt", s.describe_prompt);
  visit("describe_max_tokens", s.describe_max_tokens);
  visit("panel_pos_inspector", s.panel_pos_inspector);
  visit("panel_pos_tree", s.panel_pos_tree);
  visit("panel_pos_help", s.panel_pos_help);
}

template <typename W, typename Visit>
void for_each_window_field(W& w, Visit&& visit) {
  visit("x", w.x);
  visit("y", w.y);
  visit("w", w.w);
  visit("h", w.h);
}

// The subtitle style's keys without its shadow table.
template <typename T, typename Visit>
void for_each_subtitle_field(T& t, Visit&& visit) {
  visit("font_family", t.font_family);
  visit("size_pct", t.size_pct);
  visit("color", t.color);
  visit("outline_ratio", t.outline_ratio);
  visit("outline_color", t.outline_color);
  // shadow: a table
  visit("background", t.background);
  visit("background_radius_ratio", t.background_radius_ratio);
  visit("background_pad_ratio", t.background_pad_ratio);
  visit("vertical_offset_pct", t.vertical_offset_pct);
  visit("max_line_pct", t.max_line_pct);
  visit("line_spacing", t.line_spacing);
  visit("opacity", t.opacity);
}

template <typename T, typename Visit>
void for_each_shadow_field(T& t, Visit&& visit) {
  visit("dx_ratio", t.dx_ratio);
  visit("dy_ratio", t.dy_ratio);
  visit("blur_ratio", t.blur_ratio);
  visit("color", t.color);
}

}  // namespace rk::app
