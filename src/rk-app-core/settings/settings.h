#pragma once
// The user's preferences: 44 values, each stored under its own key in settings.toml. Plain values
// with their defaults, copied freely; the record holds preferences only, never viewing data.
//
// The order of the fields is the order of the keys in settings.toml. One copy is loaded at
// start-up and held by the main thread; the settings window edits a second copy and applies it
// whole. Every record that leaves the load, or that the settings window applies, has been through
// sanitize_settings (settings_sanitize.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rk::app {

// The enumerations are stored as one byte; in the file each is its exact lower-case spelling.
enum class StartupMode : std::uint8_t { Fullscreen, Windowed, Remember };
enum class ScrollAction : std::uint8_t { Pan, Zoom };
enum class ScaleMode : std::uint8_t { Fit, Fill, Original };
enum class AppearanceMode : std::uint8_t { System, Light, Dark };
enum class AccentSource : std::uint8_t { System, Custom, Brand };
enum class InfoLineAlign : std::uint8_t { Left, Center, Right };
enum class DescribeBackend : std::uint8_t { Auto, AppleOnDevice, LocalEndpoint };

using Rgb = std::array<std::uint8_t, 3>;
using Rgba = std::array<std::uint8_t, 4>;
using PanelPosition = std::array<float, 2>;

// Position and size of the main window, in the units the shell stores and applies.
struct WindowGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// A drop shadow behind subtitles. Its defaults apply to keys missing from a present shadow.
struct Shadow {
  float dx_ratio = 0.0f;
  float dy_ratio = 0.04210526f;
  float blur_ratio = 0.04210526f;
  Rgba color = {0, 0, 0, 204};
  bool operator==(const Shadow&) const = default;
};

// The look of subtitles. Ratios and percents are fractions (0.04 is 4 percent); colours are
// straight-alpha RGBA.
struct SubtitleStyle {
  std::optional<std::string> font_family;  // absent: the system's sans-serif interface font
  float size_pct = 0.04f;                  // of the screen height
  Rgba color = {255, 255, 255, 255};
  float outline_ratio = 0.04210526f;  // of the text size
  Rgba outline_color = {0, 0, 0, 255};
  std::optional<Shadow> shadow;    // absent: no shadow
  Rgba background = {0, 0, 0, 0};  // alpha 0: no box
  float background_radius_ratio = 0.22f;
  float background_pad_ratio = 0.28f;
  float vertical_offset_pct = 0.07f;  // 0: the picture's bottom edge; negative: below it
  float max_line_pct = 0.9f;          // of the screen width
  float line_spacing = 1.2f;
  float opacity = 1.0f;
  bool operator==(const SubtitleStyle&) const = default;
};

// A key of settings.toml this version does not know (a newer version wrote it), kept as it was
// read so that a save writes it back: the table it stands in ("" for the root keys, "window",
// "subtitle_style", "subtitle_style.shadow") and its line, "key = value" with the value inline.
struct UnknownSetting {
  std::string table;
  std::string line;
  bool operator==(const UnknownSetting&) const = default;
};

inline constexpr const char* kDefaultDescribeEndpoint = "http://127.0.0.1:1234/v1";

struct Settings {
  bool fullscreen = false;  // the main window's last full-screen state
  StartupMode startup_mode = StartupMode::Remember;
  bool recursive = true;  // newly opened folders are listed recursively
  bool show_archives = true;
  float start_speed = 2.0f;            // images per second when a navigation key is first held
  float ramp_secs = 5.0f;              // seconds to accelerate to the maximum
  std::uint32_t max_advance_rate = 0;  // images per second while held; 0: the refresh rate
  std::uint32_t hold_delay_ms = 250;   // pause before a held key repeats
  ScrollAction scroll_action = ScrollAction::Pan;
  ScaleMode scale_mode = ScaleMode::Fit;
  std::uint8_t full_res_radius = 1;  // items around the current one also wanted at full size
  AppearanceMode appearance_mode = AppearanceMode::System;
  AccentSource accent_source = AccentSource::System;
  Rgb accent_custom = {0, 120, 212};
  InfoLineAlign info_line_align = InfoLineAlign::Center;
  bool show_image_info = false;  // the info line at launch
  bool glass_toolbar = true;
  bool show_toolbar = true;
  bool info_show_folder = false;
  bool info_show_filename = true;
  bool info_show_resolution = true;
  bool info_show_codec = true;
  Rgb letterbox = {10, 10, 12};           // around the image, dark theme
  Rgb letterbox_light = {240, 241, 245};  // around the image, light theme
  std::uint8_t info_opacity = 60;         // percent
  std::uint8_t panel_opacity = 92;        // percent
  double slideshow_interval_secs = 4.0;
  std::optional<WindowGeometry> window;
  std::optional<std::filesystem::path> picker_dir;   // where the Open dialog starts
  std::optional<std::filesystem::path> last_folder;  // folder of the latest source
  bool mute_live_audio = false;
  bool subtitles = false;
  bool forced_subtitles = true;
  SubtitleStyle subtitle_style;
  DescribeBackend describe_backend = DescribeBackend::Auto;
  std::string describe_endpoint = kDefaultDescribeEndpoint;
  std::string describe_model;  // empty: the server's loaded model
  bool describe_auto = false;
  bool speak_descriptions = false;             // stored and edited only; nothing reads it aloud
  std::optional<std::string> describe_prompt;  // absent: the built-in instruction
  std::uint32_t describe_max_tokens = 512;
  std::optional<PanelPosition> panel_pos_inspector;
  std::optional<PanelPosition> panel_pos_tree;
  std::optional<PanelPosition> panel_pos_help;
  // Not a preference of this version: the keys of the file it does not know, each table's by name.
  std::vector<UnknownSetting> unknown_keys;
  bool operator==(const Settings&) const = default;
};

}  // namespace rk::app
