#pragma once
// The settings window's editable copy of the preferences, in the units its controls want: list
// positions for choices, fractions for the letterbox colour pickers, a preset for the reply
// length, text buffers for free text and the display refresh rate as the top of the Max speed
// slider.
//
//   SettingsForm form = form_from_settings(settings, refresh_rate);
//   ... a control edits form.start_speed and calls form.mark(FormField::StartSpeed) ...
//   Settings next = settings_from_form(form, current);   // sanitised
//
// A form field reaches the Settings only after its control changed it (`mark`): opening the
// window and editing one value never rewrites another stored value that the form cannot show
// exactly (a reply length of 300 tokens, a held-key rate above the refresh rate, an endpoint
// with blanks around it). Main thread only.

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rk-app-core/settings/settings.h"

namespace rk::app {

// One edited Settings key, or a group of form fields that write one key together.
enum class FormField : std::uint8_t {
  DescribeEndpoint,
  DescribeModel,
  DescribePrompt,
  PickerDir,      // picker_dir and use_picker_dir
  SubtitleStyle,  // subtitle_style, subtitle_shadow and subtitle_shadow_on
  ScrollAction,
  ScaleMode,
  AppearanceMode,
  AccentSource,
  InfoLineAlign,
  StartupMode,
  DescribeBackend,
  DescribeMaxTokens,
  SlideshowInterval,
  StartSpeed,
  RampSecs,
  MaxAdvanceRate,
  HoldDelay,
  Letterbox,
  LetterboxLight,
  Recursive,
  ShowArchives,
  ShowToolbar,
  ShowImageInfo,
  InfoShowFolder,
  InfoShowFilename,
  InfoShowResolution,
  InfoShowCodec,
  DescribeAuto,
  SpeakDescriptions,
  ForcedSubtitles,
  AccentCustom,
  InfoOpacity,
};
inline constexpr std::size_t kFormFieldCount = std::size_t(FormField::InfoOpacity) + 1;

using Fractions = std::array<float, 3>;  // red, green, blue, each byte / 255

// The shadow the editor starts from when the stored style has none: 2 px down, 2 px blur at a
// 47.5 px font, 80 % black.
inline constexpr Shadow kEditorShadow{};

struct SettingsForm {
  std::string describe_endpoint;
  std::string describe_model;
  std::string describe_prompt;  // empty: the built-in prompt
  std::optional<std::filesystem::path> picker_dir;
  bool use_picker_dir = false;
  SubtitleStyle subtitle_style;  // its own shadow is not read; see the two below
  Shadow subtitle_shadow = kEditorShadow;
  bool subtitle_shadow_on = false;
  std::size_t scroll_action = 0;        // pan, zoom
  std::size_t scale_mode = 0;           // fit, fill, original
  std::size_t appearance_mode = 0;      // system, light, dark
  std::size_t accent_source = 0;        // system, custom, brand
  std::size_t info_line_align = 1;      // left, center, right
  std::size_t startup_mode = 2;         // fullscreen, windowed, remember
  std::size_t describe_backend = 0;     // auto, apple_on_device, local_endpoint
  std::size_t describe_max_tokens = 1;  // 256, 512, 1024
  double slideshow_interval_secs = 4.0;
  std::uint32_t refresh_rate = 1;  // Hz, at least 1; the top of Max speed, never written back
  float start_speed = 2.0f;
  float ramp_secs = 5.0f;
  std::uint32_t max_advance_rate = 1;  // refresh_rate stands for "no cap but the display's"
  std::uint32_t hold_delay_ms = 250;
  Fractions letterbox{};
  Fractions letterbox_light{};
  bool recursive = true;
  bool show_archives = true;
  bool show_toolbar = true;
  bool show_image_info = false;
  bool info_show_folder = false;
  bool info_show_filename = true;
  bool info_show_resolution = true;
  bool info_show_codec = true;
  bool describe_auto = false;
  bool speak_descriptions = false;
  bool forced_subtitles = true;
  Rgb accent_custom{};
  std::uint8_t info_opacity = 60;

  // The fields whose controls changed them since the form was built.
  std::bitset<kFormFieldCount> edited;
  void mark(FormField field) { edited.set(std::size_t(field)); }
  bool is_edited(FormField field) const { return edited.test(std::size_t(field)); }
};

// The form of these Settings for a display of `refresh_rate` Hz (0 counts as 1); nothing edited.
SettingsForm form_from_settings(const Settings& settings, std::uint32_t refresh_rate);

// `current` with every edited field of the form written into it, then sanitised.
Settings settings_from_form(const SettingsForm& form, const Settings& current);

// The reply-length preset nearest to a token count: 0 Brief (256), 1 Standard (512), 2 Detailed
// (1024); ties go to the shorter.
std::size_t nearest_token_preset(std::uint32_t tokens);
std::uint32_t preset_tokens(std::size_t preset);

// A colour byte as a fraction and back (rounded to nearest, clamped; NaN gives 0).
float byte_fraction(std::uint8_t byte);
std::uint8_t fraction_byte(float fraction);

// Two records that hold the same preferences: floats compared by their bits, so a value that is
// not a number equals itself and can never make the window publish on every frame.
bool same_settings(const Settings& a, const Settings& b);

}  // namespace rk::app
