#pragma once
// keymap.toml in the preference folder: read once at start-up over the defaults, written
// whenever the shortcut editor changes the key map. Main thread only.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "keymap.h"
#include "preference_file.h"

namespace rk::app {

inline constexpr const char* kKeymapFileName = "keymap.toml";

std::optional<std::filesystem::path> keymap_path();

// The start-up key map: the defaults with the user's file laid over them, each problem printed
// on stderr as "Lumora Viewer keymap: {}". No file: the defaults, silently. A line or comment
// that is not UTF-8 text is left out and the rest applies; a file that is not TOML gives the
// defaults. Either way the file is kept as keymap.toml.bad, so that the shortcut editor's next
// save does not take it. A keymap.toml the user made read-only is never replaced.
Keymap load_keymap();
// The same for a given file; the lines that load_keymap prints are appended to printed.
Keymap load_keymap_from(const std::filesystem::path& file, std::vector<std::string>& printed);

// What every load that read a file does after the overlay, so chords users expect come back:
// Shift+Left / Shift+Right join pan_left / pan_right when the plain arrow still pans and the
// shifted one is free; a free bare F goes in front of fullscreen's chords when it has any.
void restore_expected_chords(Keymap& keymap);

// Writes keymap_to_toml through keymap.toml.tmp. Every failure leaves the previous file as it
// was and names the file and the system's error.
std::expected<void, PreferenceSaveError> save_keymap(const Keymap& keymap);

}  // namespace rk::app
