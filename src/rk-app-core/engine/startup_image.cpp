// The first picture of the program, decoded on the calling thread while the shell creates the
// main window, with its fallbacks: one black pixel for an empty list, the test pattern for an
// item that fails to decode.

#include <fmt/format.h>


#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-platform/product.h"
#include "rk-render/placeholder_pattern.h"

namespace rk::app {

StartupImage AppCore::load_startup_image() {
  StartupImage first;
  if (playlist.is_empty()) {
    displayed_info.reset();
    first.pixels = {0, 0, 0, 255};
    first.width = first.height = 1;
    first.title = std::string(rk::platform::kProductName);
    return first;
  }
  const std::uint64_t item = playlist.current;
  auto decoded = decode_now(item);
  if (!decoded) {
    diag() << fmt::format("decode failed: {}: {}\n", item_name(item), decoded.error().text());
    displayed_info.reset();
    first.pixels =
        rk::render::placeholder_pattern(kStartupPlaceholderWidth, kStartupPlaceholderHeight);
    first.width = kStartupPlaceholderWidth;
    first.height = kStartupPlaceholderHeight;
    first.title = fmt::format("{} (decode error)", rk::platform::kProductName);
    return first;
  }
  ItemInfo info = item_info(*source, item, current_folder.value_or("."), *decoded);
  displayed_info = info;
  item_infos.insert_or_assign(item, std::move(info));
  first.pixels.assign(decoded->pixels.begin(), decoded->pixels.end());
  first.colour = decoded->colour;
  first.width = decoded->width;
  first.height = decoded->height;
  first.peak = decoded->peak;
  first.is_f16 = decoded->pixel_format == rk::decode::PixelFormat::Rgba16F;
  first.title = window_title_of(item);
  return first;
}

}  // namespace rk::app
