// The first picture of the program, decoded on the calling thread while the shell creates the
// main window, with its fallbacks: one black pixel for an empty list, the test pattern for an
// item that fails to decode; and the same picture handed to the ring once the window has one.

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
  first.box = view_box();
  auto decoded = decode_now(item);
  if (!decoded) {
    diag() << fmt::format("decode failed: {}: {}\n", item_name(item), decoded.error().text());
    first.error = decoded.error();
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

void AppCore::adopt_startup_image(StartupImage first) {
  if (playlist.is_empty() || (!first.decoded && !first.error)) return;
  const std::uint64_t item = playlist.current;
  // The plan is made without the item's Fit, which lands from here (or failed here); when the
  // ring cannot take it after all, the pool is asked for it.
  decoding_current_here = true;
  refresh_prefetch();
  decoding_current_here = false;
  if (first.error) {
    // Kept as the pool's failure would be, in the plan that now exists: not decoded again. The
    // window keeps the test pattern it opened with; the name card shows when the item is shown
    // again.
    record_decode_failure(item);
    failed_items.insert(item);
    failure_texts[item] = decode_error_text(*first.error);
    return;
  }
  if (ring_can_show(item, first.image, first.box)) {
    show_in_ring(item, std::move(first.image));
  } else {
    refresh_prefetch();
  }
}

}  // namespace rk::app
