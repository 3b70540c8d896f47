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
// on stderr as "Lumora Viewer keymap: {}". No file: the defaults, silently. A file that is not
// UTF-8 or not TOML gives the defaults and is kept as keymap.toml.bad, so that the shortcut
// editor's next save does not take it.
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
