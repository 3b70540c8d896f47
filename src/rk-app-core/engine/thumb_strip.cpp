#include "rk-app-core/engine/thumb_strip.h"

namespace rk::app {

void ThumbStrip::reset() {
  cache.entries.clear();
  ++cache.generation;
  ++cache.revision;
  pending.clear();
  window.reset();
}

}  // namespace rk::app
