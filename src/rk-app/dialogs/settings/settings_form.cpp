/*
 * Converts between the Settings and the form the window edits, and decides whether two Settings
 * records are the same. form_from_settings fills the form in the units of its controls, which can
 * lose detail; settings_from_form starts from the current record and writes back only marked
 * fields, so that loss never reaches a value the user left alone. It then sanitises the result.
 * same_settings works on copies that it evens out, by way of value_slots, before the plain
 * comparison.
 */
#include "rk-app/dialogs/settings/settings_form.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <vector>

#include "rk-app-core/settings/settings_fields.h"
#include "rk-app-core/settings/settings_sanitize.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

// Relies on the enumerators being numbered from 0 in the order of the page's list.
template <typename E>
std::size_t index_of(E value) {
  return std::size_t(value);
}

// The list position back to its value; a position past the list gives `fallback`.
template <typename E>
E value_at(std::size_t index, std::size_t count, E fallback) {
  return index < count ? E(index) : fallback;
}

Fractions fractions_of(const Rgb& bytes) {
  return {byte_fraction(bytes[0]), byte_fraction(bytes[1]), byte_fraction(bytes[2])};
}
Rgb bytes_of(const Fractions& f) {
  return {fraction_byte(f[0]), fraction_byte(f[1]), fraction_byte(f[2])};
}

// Without the Unicode white space around it, as the endpoint test trims the address it tries;
// the Settings file keeps what the user typed between.
std::string trimmed(const std::string& text) {
  return std::string(rk::platform::trim_white_space(text));
}

// The places of the floating-point values and paths of a record, in one fixed order.
struct ValueSlots {
  // The pointers lead into the record given to value_slots, so they hold only while that record
  // lives and its optionals stay set.
  std::vector<float*> floats;
  std::vector<double*> doubles;
  std::vector<std::filesystem::path*> paths;
};

// Sorts the fields by type at compile time. Types without a branch are skipped and left to the
// plain comparison in same_settings. Two records with the same optionals set give lists that match
// slot by slot.
ValueSlots value_slots(Settings& s) {
  ValueSlots slots;
  auto collect = [&](std::string_view, auto& value) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, float>) {
      slots.floats.push_back(&value);
    } else if constexpr (std::is_same_v<T, double>) {
      slots.doubles.push_back(&value);
    } else if constexpr (std::is_same_v<T, std::optional<PanelPosition>>) {
      // An unset optional adds no slot, which makes the list shorter than that of a record where
      // it is set.
      if (value) {
        for (float& f : *value) slots.floats.push_back(&f);
      }
    } else if constexpr (std::is_same_v<T, std::optional<std::filesystem::path>>) {
      if (value) slots.paths.push_back(&*value);
    }
  };
  for_each_root_field(s, collect);
  for_each_subtitle_field(s.subtitle_style, collect);
  if (s.subtitle_style.shadow) for_each_shadow_field(*s.subtitle_style.shadow, collect);
  return slots;
}

// A path without the separators that end it (the root keeps its own).
std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
  // "/srv/pictures/" becomes "/srv/pictures"; the size test stops at one character, so "/" stays
  // "/".
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

float byte_fraction(std::uint8_t byte) { return float(byte) / 255.0f; }

std::uint8_t fraction_byte(float fraction) {
  // Only a NaN differs from itself. It is caught here because std::lround gives no defined number
  // for it.
  if (!(fraction == fraction)) return 0;
  // Clamped as a long before the cast: 1.5 gives 382.5, rounded to 383, and a bare cast to a byte
  // would wrap that to 127 instead of 255.
  return std::uint8_t(std::clamp(std::lround(fraction * 255.0f), 0L, 255L));
}

std::size_t nearest_token_preset(std::uint32_t tokens) {
  const auto distance = [&](std::int64_t preset) {
    // Signed 64-bit arithmetic, since an unsigned 16 - 256 would wrap to a huge distance instead
    // of giving 240.
    return std::abs(std::int64_t(tokens) - preset);
  };
  const auto d256 = distance(256), d512 = distance(512), d1024 = distance(1024);
  // The strict comparisons send ties to the shorter preset: 384 is 128 away from both 256 and 512
  // and gives 0; 768 is 256 away from both 512 and 1024 and gives 1.
  if (d1024 < d256 && d1024 < d512) return 2;
  if (d512 < d256) return 1;
  return 0;
}

std::uint32_t preset_tokens(std::size_t preset) {
  return preset == 0 ? 256 : preset == 1 ? 512 : 1024;
}

SettingsForm form_from_settings(const Settings& s, std::uint32_t refresh_rate) {
  SettingsForm form;
  form.refresh_rate = std::max<std::uint32_t>(refresh_rate, 1);
  form.describe_endpoint = s.describe_endpoint;
  form.describe_model = s.describe_model;
  // The text field has no "unset" state, so an empty text stands for it; settings_from_form turns
  // it back into no prompt.
  form.describe_prompt = s.describe_prompt.value_or(std::string());
  form.picker_dir = s.picker_dir;
  form.use_picker_dir = s.picker_dir.has_value();
  form.subtitle_style = s.subtitle_style;
  form.subtitle_shadow_on = s.subtitle_style.shadow.has_value();
  form.subtitle_shadow = s.subtitle_style.shadow.value_or(kEditorShadow);
  form.scroll_action = index_of(s.scroll_action);
  form.scale_mode = index_of(s.scale_mode);
  form.appearance_mode = index_of(s.appearance_mode);
  form.accent_source = index_of(s.accent_source);
  form.info_line_align = index_of(s.info_line_align);
  form.startup_mode = index_of(s.startup_mode);
  form.describe_backend = index_of(s.describe_backend);
  form.describe_max_tokens = nearest_token_preset(s.describe_max_tokens);
  form.slideshow_interval_secs = s.slideshow_interval_secs;
  form.start_speed = s.start_speed;
  form.ramp_secs = s.ramp_secs;
  // A stored 0 (no cap) and a cap the display cannot reach both show as the top of the slider: 200
  // at 60 Hz shows 60, while 90 at 144 Hz shows 90.
  form.max_advance_rate = s.max_advance_rate > 0 && s.max_advance_rate < form.refresh_rate
                              ? s.max_advance_rate
                              : form.refresh_rate;
  form.hold_delay_ms = s.hold_delay_ms;
  form.letterbox = fractions_of(s.letterbox);
  form.letterbox_light = fractions_of(s.letterbox_light);
  form.recursive = s.recursive;
  form.show_archives = s.show_archives;
  form.show_toolbar = s.show_toolbar;
  form.show_image_info = s.show_image_info;
  form.info_show_folder = s.info_show_folder;
  form.info_show_filename = s.info_show_filename;
  form.info_show_resolution = s.info_show_resolution;
  form.info_show_codec = s.info_show_codec;
  form.describe_auto = s.describe_auto;
  form.speak_descriptions = s.speak_descriptions;
  form.forced_subtitles = s.forced_subtitles;
  form.accent_custom = s.accent_custom;
  form.info_opacity = s.info_opacity;
  return form;
}

Settings settings_from_form(const SettingsForm& form, const Settings& current) {
  // The copy carries over every key that is not marked, along with those the form does not hold at
  // all.
  Settings s = current;
  const auto edited = [&](FormField field) { return form.is_edited(field); };
  if (edited(FormField::StartSpeed)) s.start_speed = form.start_speed;
  if (edited(FormField::RampSecs)) s.ramp_secs = form.ramp_secs;
  if (edited(FormField::HoldDelay)) s.hold_delay_ms = form.hold_delay_ms;
  if (edited(FormField::MaxAdvanceRate)) {
    // The reverse of the mapping in form_from_settings: the slider's top is stored as 0, so the
    // setting follows the display rather than fixing today's rate.
    s.max_advance_rate = form.max_advance_rate < form.refresh_rate ? form.max_advance_rate : 0;
  }
  if (edited(FormField::ScrollAction)) {
    s.scroll_action = form.scroll_action == 1 ? ScrollAction::Zoom : ScrollAction::Pan;
  }
  if (edited(FormField::ScaleMode)) s.scale_mode = value_at(form.scale_mode, 3, ScaleMode::Fit);
  if (edited(FormField::AppearanceMode)) {
    s.appearance_mode = value_at(form.appearance_mode, 3, AppearanceMode::System);
  }
  if (edited(FormField::AccentSource)) {
    s.accent_source = value_at(form.accent_source, 3, AccentSource::System);
  }
  if (edited(FormField::InfoLineAlign)) {
    // The count is 2 for a list of three because the fallback is the last entry itself: positions
    // 0 and 1 are cast, 2 and beyond give Right. The startup mode below works the same way with
    // Remember.
    s.info_line_align = value_at(form.info_line_align, 2, InfoLineAlign::Right);
  }
  if (edited(FormField::StartupMode)) {
    s.startup_mode = value_at(form.startup_mode, 2, StartupMode::Remember);
  }
  if (edited(FormField::DescribeBackend)) {
    s.describe_backend = value_at(form.describe_backend, 3, DescribeBackend::Auto);
  }
  if (edited(FormField::AccentCustom)) s.accent_custom = form.accent_custom;
  if (edited(FormField::InfoOpacity)) s.info_opacity = form.info_opacity;
  if (edited(FormField::Recursive)) s.recursive = form.recursive;
  if (edited(FormField::ShowArchives)) s.show_archives = form.show_archives;
  if (edited(FormField::ShowToolbar)) s.show_toolbar = form.show_toolbar;
  if (edited(FormField::ShowImageInfo)) s.show_image_info = form.show_image_info;
  if (edited(FormField::InfoShowFolder)) s.info_show_folder = form.info_show_folder;
  if (edited(FormField::InfoShowFilename)) s.info_show_filename = form.info_show_filename;
  if (edited(FormField::InfoShowResolution)) s.info_show_resolution = form.info_show_resolution;
  if (edited(FormField::InfoShowCodec)) s.info_show_codec = form.info_show_codec;
  if (edited(FormField::DescribeAuto)) s.describe_auto = form.describe_auto;
  if (edited(FormField::SpeakDescriptions)) s.speak_descriptions = form.speak_descriptions;
  if (edited(FormField::ForcedSubtitles)) s.forced_subtitles = form.forced_subtitles;
  if (edited(FormField::Letterbox)) s.letterbox = bytes_of(form.letterbox);
  if (edited(FormField::LetterboxLight)) s.letterbox_light = bytes_of(form.letterbox_light);
  if (edited(FormField::SlideshowInterval)) {
    s.slideshow_interval_secs = form.slideshow_interval_secs;
  }
  if (edited(FormField::PickerDir)) {
    // With a specific folder chosen but none picked yet, form.picker_dir is itself unset, so no
    // folder is stored.
    s.picker_dir = form.use_picker_dir ? form.picker_dir : std::nullopt;
  }
  if (edited(FormField::DescribeEndpoint)) s.describe_endpoint = trimmed(form.describe_endpoint);
  if (edited(FormField::DescribeModel)) s.describe_model = trimmed(form.describe_model);
  if (edited(FormField::DescribePrompt)) {
    std::string prompt = trimmed(form.describe_prompt);
    s.describe_prompt =
        prompt.empty() ? std::nullopt : std::optional<std::string>(std::move(prompt));
  }
  if (edited(FormField::DescribeMaxTokens)) {
    s.describe_max_tokens = preset_tokens(std::min<std::size_t>(form.describe_max_tokens, 2));
  }
  if (edited(FormField::SubtitleStyle)) {
    s.subtitle_style = form.subtitle_style;
    // Written after the style is copied, because the shadow inside form.subtitle_style is not the
    // edited one.
    s.subtitle_style.shadow =
        form.subtitle_shadow_on ? std::optional<Shadow>(form.subtitle_shadow) : std::nullopt;
  }
  // Runs over the whole record, not just the edited keys, so values taken from `current` pass
  // through it too.
  sanitize_settings(s);
  return s;
}

bool same_settings(const Settings& a, const Settings& b) {
  // Copies, because the loops below overwrite values in them.
  Settings x = a, y = b;
  ValueSlots sx = value_slots(x), sy = value_slots(y);
  // Guards the loops, which index both lists by the same position. Equal sizes can still hide
  // different optionals being set; the final comparison catches that, as evening out the values
  // leaves every optional set or unset as it was.
  if (sx.floats.size() != sy.floats.size() || sx.paths.size() != sy.paths.size()) return false;
  for (std::size_t i = 0; i < sx.floats.size(); ++i) {
    // Equal bits become 0 on both sides, so two equal NaNs no longer fail the comparison at the
    // end. Slots with different bits stay as they are and are judged there.
    if (std::bit_cast<std::uint32_t>(*sx.floats[i]) == std::bit_cast<std::uint32_t>(*sy.floats[i]))
      *sx.floats[i] = *sy.floats[i] = 0.0f;
  }
  for (std::size_t i = 0; i < sx.doubles.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(*sx.doubles[i]) ==
        std::bit_cast<std::uint64_t>(*sy.doubles[i]))
      *sx.doubles[i] = *sy.doubles[i] = 0.0;
  }
  for (std::size_t i = 0; i < sx.paths.size(); ++i) {
    *sx.paths[i] = without_trailing_separator(*sx.paths[i]);
    *sy.paths[i] = without_trailing_separator(*sy.paths[i]);
  }
  // Has to come last, once the slots are evened out; it also covers all the fields that
  // value_slots skips.
  return x == y;
}

}  // namespace rk::app
