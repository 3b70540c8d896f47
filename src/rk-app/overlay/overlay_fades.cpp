/*
 * Keeps at most one of a fade's two instants set and reports each change of visibility; repeated
 * calls with the same visibility leave a running fade's start untouched.
 */
#include "rk-app/overlay/overlay_fades.h"

namespace rk::app {

bool track_visibility(FadeInstants& instants, bool visible, bool cache_exists, OverlayInstant now) {
  const bool was_visible = instants.shown_at.has_value();
  if (visible) {
    if (!instants.shown_at) instants.shown_at = now;
    instants.hidden_at.reset();
    return !was_visible;
  }
  if (instants.shown_at && cache_exists && !instants.hidden_at) instants.hidden_at = now;
  instants.shown_at.reset();
  return was_visible;
}

}  // namespace rk::app
