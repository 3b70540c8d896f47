#include "rk-app/shell/app.h"

namespace rk::app {

App::~App() {
  // The renderer's surface draws into the window and its GPU objects live on the window's
  // context: both go before the window does.
  core.render_host.reset();
  main_window.reset();
}

}  // namespace rk::app
