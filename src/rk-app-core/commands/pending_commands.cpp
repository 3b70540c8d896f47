// Commands the event entry, the frame tick and the dialog outcomes call whose subsystems come
// later: the folder tree's hover and the image questions. Each does the least that is true now
// and is replaced by its subsystem's own file.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::update_tree_hover() {}

void AppCore::ask_about_image(std::string question) { static_cast<void>(question); }

}  // namespace rk::app
