// Where the display pipeline hands a video's poster selection. The selection itself (its
// record, the view, the strip's copy and the pictures it hands on) comes with the poster
// function of the video subsystem; until then a poster result is released unread, which gives
// its bytes back to the pool.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::apply_poster_selection(DecodeResult result, std::vector<DecodeResult>& produced) {
  static_cast<void>(result);
  static_cast<void>(produced);
}

}  // namespace rk::app
