#pragma once
// settings.toml as text: the Settings record written in the file's exact layout, and read back
// key by key. Pure functions; the file itself is handled by settings_file.h.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace rk::app {

// The whole file: the header line "# Lumora Viewer settings (preferences only, never viewing
// data)", the root keys in field order (absent optional values left out), then the tables
// window (when present), subtitle_style and subtitle_style.shadow (when present), each after an
// empty line. The unknown keys a read kept follow the known ones of their table. A path or text
// that is not valid UTF-8 cannot stand in the file: its key alone is left out.
std::string settings_to_toml(const Settings& settings);

// What a document gave: its record, read key by key (missing keys take their defaults, unknown
// keys are kept in unknown_keys), and each problem met on the way, one line each in the order
// met ("hold_delay_ms (line 8): expected a whole number from 0 to 4294967295, found \"long\";
// using the default"). A value that does not fit its field (wrong type, range or spelling, or a
// window table without one of x, y, w, h) leaves that field at its default and nothing else.
// The result is not sanitised.
struct SettingsRead {
  Settings settings;
  std::vector<std::string> problems;
  // Set when the text is not TOML as it stands: the reader's first complaint. The record then
  // holds what the lines around the errors gave (see parse_preference_toml_salvaging), or the
  // defaults when nothing read.
  std::optional<std::string> syntax_error;
};
SettingsRead settings_from_toml(std::string_view text);

}  // namespace rk::app
