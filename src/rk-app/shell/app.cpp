#include "rk-app/shell/app.h"

namespace rk::app {

App::~App() {
  // A dialog's own context is current while it goes, and the main window's is restored after.
  dialog.reset();
  // The renderer's surface draws into the window and its GPU objects live on the window's
  // context: both go before the window does, and the overlay's GPU objects before them.
  overlay.gpu.reset();
  core.render_host.reset();
  main_window.reset();
}

}  // namespace rk::app
