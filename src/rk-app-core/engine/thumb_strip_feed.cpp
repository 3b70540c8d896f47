// What the display pipeline hands the thumbnail strip: decoded images it can shrink into
// thumbnails. The derive thread and the cache's insertion come with the strip itself; until
// then the strip takes nothing, and a handed-on image is released (its permit back to the pool).

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::feed_thumb_strip(DecodeResult result) { static_cast<void>(result); }

void AppCore::submit_thumb_source(std::uint64_t item, rk::decode::DecodedImage image) {
  static_cast<void>(item);
  static_cast<void>(image);
}

void AppCore::reset_thumb_strip() { thumbs.reset(); }

}  // namespace rk::app
