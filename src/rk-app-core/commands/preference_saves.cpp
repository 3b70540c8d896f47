// Saving the preference files from the core, and telling the user when a save fails: changes
// apply at once, so a failed save would otherwise be noticed only at the next launch. A file the
// user made read-only is never replaced; that is told the same way, once.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/settings/keymap_file.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-platform/product.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

// What a preference file is called in the messages about it.
struct FileNames {
  std::string_view what;   // "settings": what is not saved
  std::string_view title;  // "Settings file": the file itself
};
constexpr FileNames kSettingsNames{"settings", "Settings file"};
constexpr FileNames kKeymapNames{"shortcuts", "Shortcuts file"};

// One line on stderr, then the toast (kept for later when none can be drawn yet).
void tell_save_failure(AppCore& core, FileNames names, const PreferenceSaveError& failed) {
  const std::string file =
      failed.file.empty() ? std::string("its file") : rk::source::lossy_path_text(failed.file);
  *core.diagnostics << fmt::format(
      "{}: {} not saved to {}: {}; changes last until the viewer closes\n",
      rk::platform::kProductName, names.what, file, failed.error.text());
  // A file the user made read-only is theirs to keep so: the toast says what that means.
  core.preference_notice =
      failed.read_only
          ? fmt::format("{} is read-only: changes last until the viewer closes", names.title)
          : fmt::format("Can't save {}: {}", names.what, failed.error.system_words());
  core.show_preference_notice();
}

}  // namespace

void AppCore::save_settings_file() {
  if (!settings_file_replaceable) return;
  auto saved = save_settings(settings);
  if (saved || settings_save_failure_told) return;
  settings_save_failure_told = true;
  tell_save_failure(*this, kSettingsNames, saved.error());
}

void AppCore::save_keymap_file() {
  auto saved = save_keymap(keymap);
  if (saved || keymap_save_failure_told) return;
  keymap_save_failure_told = true;
  tell_save_failure(*this, kKeymapNames, saved.error());
}

void AppCore::show_preference_notice() {
  if (!preference_notice || !hud_fonts) return;
  show_toast(*std::exchange(preference_notice, std::nullopt), ToastIcon::None);
}

}  // namespace rk::app
