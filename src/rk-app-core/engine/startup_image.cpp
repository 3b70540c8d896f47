// The first picture of the program, decoded on the calling thread while the shell creates the
// main window, with its fallbacks: one black pixel for an empty list, the test pattern for an
// item that fails to decode.

#include <fmt/format.h>

#include <span>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-platform/product.h"
#include "rk-render/placeholder_pattern.h"

namespace rk::app {

namespace {

// A fallback picture of width x height RGBA8 pixels.
rk::decode::DecodedImage fallback_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height) {
  rk::decode::DecodedImage image;
  image.pixels.assign(rgba.begin(), rgba.end());
  image.width = image.full_width = width;
  image.height = image.full_height = height;
  return image;
}

}  // namespace

StartupImage AppCore::load_startup_image() {
  StartupImage first;
  if (playlist.is_empty()) {
    displayed_info.reset();
    constexpr std::uint8_t kBlack[] = {0, 0, 0, 255};
    first.image = fallback_image(kBlack, 1, 1);
    first.title = std::string(rk::platform::kProductName);
    return first;
  }
  const std::uint64_t item = playlist.current;
  auto decoded = decode_now(item);
  if (!decoded) {
    diag() << fmt::format("decode failed: {}: {}\n", item_name(item), decoded.error().text());
    displayed_info.reset();
    first.image = fallback_image(
        rk::render::placeholder_pattern(kStartupPlaceholderWidth, kStartupPlaceholderHeight),
        kStartupPlaceholderWidth, kStartupPlaceholderHeight);
    first.title = fmt::format("{} (decode error)", rk::platform::kProductName);
    return first;
  }
  ItemInfo info = item_info(*source, item, current_folder.value_or("."), *decoded);
  displayed_info = info;
  item_infos.insert_or_assign(item, std::move(info));
  first.image = std::move(*decoded);
  first.decoded = true;
  first.title = window_title_of(item);
  return first;
}

}  // namespace rk::app
