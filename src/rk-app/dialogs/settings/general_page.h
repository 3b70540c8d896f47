#pragma once
// The General page: how held navigation keys and the wheel behave, the slideshow interval, how
// the window opens, the defaults for new folders, where the Open dialog starts, and two system
// actions (make the viewer the default, reset every setting).

#include <optional>
#include <string>

#include "rk-app/dialogs/settings/settings_form.h"
#include "rk-app/dialogs/settings/settings_window.h"
#include "rk-ui/palette.h"

namespace rk::app {

// `chooser_error`: why the folder chooser could not be shown, shown under the Folder row until
// "Choose…" is used again.
void general_page(const rk::ui::Palette& palette, SettingsForm& form,
                  std::optional<std::string>& chooser_error, const SettingsServices& services);

// The Reset row's action: every value any page edits back to its default (the refresh rate
// kept), all of them to be written; Settings that no page edits keep their values.
void reset_form(SettingsForm& form);

}  // namespace rk::app
