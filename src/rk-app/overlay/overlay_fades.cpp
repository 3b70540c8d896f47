#include "rk-app/overlay/overlay_fades.h"

namespace rk::app {

void track_visibility(FadeInstants& instants, bool visible, bool cache_exists, OverlayInstant now) {
  if (visible) {
    if (!instants.shown_at) instants.shown_at = now;
    instants.hidden_at.reset();
    return;
  }
  if (instants.shown_at && cache_exists && !instants.hidden_at) instants.hidden_at = now;
  instants.shown_at.reset();
}

}  // namespace rk::app
