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

bool fade_out_running(const FadeInstants& instants, OverlayInstant now) {
  return instants.hidden_at && elapsed_seconds(*instants.hidden_at, now) < kFadeOutSeconds;
}

}  // namespace rk::app
