// Decoding the current item on the main thread and showing it at once as the renderer's single
// picture, for the moments the engine cannot wait for a worker: the first batch of a scan, a
// saved rotation, an undo, the end of a motion clip over a still.

#include <fmt/format.h>

#include <atomic>
#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/item_decode.h"

namespace rk::app {

std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> AppCore::decode_now(
    std::uint64_t item) {
  std::optional<rk::decode::ImageSize> box;
  if (view.scale_mode == ViewScaleMode::Fit && fit_viewport) {
    box = rk::decode::ImageSize{fit_viewport->width, fit_viewport->height};
  }
  const auto path = source->item_path(item);
  if (auto answer = path ? launch_decode.take(*path, box) : std::nullopt) {
    record_stage(metrics, stage::kDecode, answer->took);
    if (answer->image) mark_launch_stage(metrics, launch_stage::kFirstDecode, answer->finished);
    return std::move(answer->image);
  }
  launch_decode.forget();
  const std::atomic<bool> never{false};
  const auto started = std::chrono::steady_clock::now();
  auto decoded = load_item_image(*source, item, box, true, never);
  record_stage(metrics, stage::kDecode,
               std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - started));
  if (decoded) mark_launch_stage(metrics, launch_stage::kFirstDecode);
  return decoded;
}

void AppCore::load_current_sync() {
  if (playlist.is_empty()) return;
  const std::uint64_t item = playlist.current;
  auto decoded = decode_now(item);
  if (!decoded) {
    diag() << fmt::format("decode failed: {}: {}\n", item_name(item), decoded.error().text());
    record_decode_failure(item);
    failed_items.insert(item);
    failure_texts[item] = decode_error_text(decoded.error());
    present_name_card(item);
    return;
  }
  const rk::decode::DecodedImage& image = *decoded;
  if (sharp_diag() && image.is_preview) {
    diag() << fmt::format(
        "[sharp-diag] preview shown (single-image, load_current_sync) item={} {}x{}\n", item,
        image.width, image.height);
  }
  ItemInfo info = item_info(*source, item, current_folder.value_or("."), image);
  displayed_info = info;
  item_infos.insert_or_assign(item, std::move(info));

  reset_view_for(item);
  std::string title = window_title_of(item);
  if (render_host) {
    render_host->set_view_transform(view);
    render_host->upload_image(image.pixels, image.width, image.height, image.colour,
                              image.pixel_format == rk::decode::PixelFormat::Rgba16F, image.peak);
    render_host->set_overlay_layer(nullptr, 0, 0);
    render_host->set_info_line_layer(nullptr, 0, 2);
  }
  shell_requests.push_back(shell::SetTitle{std::move(title)});
  overlay_layer_shown = info_line_shown = false;
  overlay_item.reset();
  info_line_item.reset();
  mark_displayed(item);
  single_preview_shown = image.is_preview ? std::optional(item) : std::nullopt;
  shown_at = frame_time;
  render_frame();
}

}  // namespace rk::app
