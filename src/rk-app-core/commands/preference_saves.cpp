// Saving the preference files from the core, and telling the user when a save fails: changes
// apply at once, so a failed save would otherwise be noticed only at the next launch.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/settings/keymap_file.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-platform/product.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

// One line on stderr, then the toast (kept for later when none can be drawn yet).
void tell_save_failure(AppCore& core, std::string_view what, const PreferenceSaveError& failed) {
  const std::string file =
      failed.file.empty() ? std::string("its file") : rk::source::lossy_path_text(failed.file);
  *core.diagnostics << fmt::format(
      "{}: {} not saved to {}: {}; changes last until the viewer closes\n",
      rk::platform::kProductName, what, file, failed.error.text());
  core.preference_notice = fmt::format("Can't save {}: {}", what, failed.error.system_words());
  core.show_preference_notice();
}

}  // namespace

void AppCore::save_settings_file() {
  if (!settings_file_replaceable) return;
  auto saved = save_settings(settings);
  if (saved || settings_save_failure_told) return;
  settings_save_failure_told = true;
  tell_save_failure(*this, "settings", saved.error());
}

void AppCore::save_keymap_file() {
  auto saved = save_keymap(keymap);
  if (saved || keymap_save_failure_told) return;
  keymap_save_failure_told = true;
  tell_save_failure(*this, "shortcuts", saved.error());
}

void AppCore::show_preference_notice() {
  if (!preference_notice || !hud_fonts) return;
  show_toast(*std::exchange(preference_notice, std::nullopt), ToastIcon::None);
}

}  // namespace rk::app
