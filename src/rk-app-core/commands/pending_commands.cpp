// Commands the event entry and the frame tick call whose subsystems come later: the folder
// tree's hover. Each does the least that is true now and is replaced by its subsystem's own
// file.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::update_tree_hover() {}

}  // namespace rk::app
