#pragma once
// The Appearance page: theme, accent colour, default scale mode, the letterbox colours of the
// two themes, the info panels' opacity, the one-line info readout and the toolbar.

#include "rk-app/dialogs/settings/settings_form.h"
#include "rk-ui/palette.h"

namespace rk::app {

void appearance_page(const rk::ui::Palette& palette, SettingsForm& form);

}  // namespace rk::app
