#pragma once
// settings.toml as text: the Settings record written in the file's exact layout, and read back
// strictly. Pure functions; the file itself is handled by settings_file.h.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings.h"

namespace rk::app {

// The whole file: the header line "# Lumora Viewer settings (preferences only, never viewing
// data)", the root keys in field order (absent optional values left out), then the tables
// window (when present), subtitle_style and subtitle_style.shadow (when present), each after an
// empty line. Fails with "path contains invalid UTF-8 characters" when a path cannot be written
// as text (and "text contains invalid UTF-8 characters" for text fields).
std::expected<std::string, std::string> settings_to_toml(const Settings& settings);

// The record of a TOML document: keys missing from the file take their defaults, unknown keys are
// skipped, but any value of the wrong type, range or spelling (or a window table without one of
// x, y, w, h) makes the whole document unusable: none. A syntax error is none too. The result
// is not sanitised.
std::optional<Settings> settings_from_toml(std::string_view text);

}  // namespace rk::app
