// Decoding the current item on the main thread and showing it at once, for the moments the
// engine cannot wait for a worker: the first batch of a scan, a saved rotation, an undo, the end
// of a motion clip over a still. A picture the ring can keep as the item's Fit is shown from its
// slot (the pool then has nothing to decode for it, and a resize can stash it); a full-size one of
// 16 MiB or more (a large photograph, seconds of upload at the decoding limit) lands as the
// item's Original, in parts, and shows once complete; any other as the renderer's Single
// picture.

#include <fmt/format.h>

#include <atomic>
#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/ring_charge.h"

namespace rk::app {

namespace {

// A full-size picture of this size or more goes into the ring in parts instead of being uploaded whole as
// the Single picture, which would hold the loop for a good part of a second on a software
// rasteriser.
constexpr std::size_t kLargestSinglePicture = 16u << 20;

}  // namespace

std::optional<rk::decode::ImageSize> AppCore::view_box() const {
  if (view.scale_mode != ViewScaleMode::Fit || !fit_viewport) return std::nullopt;
  return rk::decode::ImageSize{fit_viewport->width, fit_viewport->height};
}

std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> AppCore::decode_now(
    std::uint64_t item) {
  const std::optional<rk::decode::ImageSize> box = view_box();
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

bool AppCore::ring_can_show(std::uint64_t item, const rk::decode::DecodedImage& image,
                            std::optional<rk::decode::ImageSize> box) const {
  if (!render_host || !fit_wanted() || !box || box != view_box() || is_video_item(item)) {
    return false;
  }
  return !ring.lookup(item, FitMode::Fit) &&
         ring.can_admit(item, FitMode::Fit, image.pixels.size(), last_plan);
}

DecodeResult AppCore::result_made_here(std::uint64_t item, FitMode rep, DecodeTarget target,
                                       rk::decode::DecodedImage image, bool job_preview) const {
  DecodeResult result;
  result.image = std::move(image);
  result.item = item;
  result.epoch = result.wanted_epoch = epoch;
  result.content_gen = content_gen;
  result.kind = DecodeKind::Image;
  result.rep = rep;
  result.target = target;
  result.job_preview = job_preview;
  return result;
}

void AppCore::show_in_ring(std::uint64_t item, rk::decode::DecodedImage image) {
  DrainCall call;
  call.at_once = true;
  apply_decode_result(
      call, result_made_here(item, FitMode::Fit,
                             DecodeTarget{true, fit_viewport->width, fit_viewport->height},
                             std::move(image), true));
  const auto slot = ring.lookup(item, FitMode::Fit);
  if (!slot) {
    refresh_prefetch();  // refused ("[ring-desync]"): the pool decodes it
    return;
  }
  // Landing shows the target item when it is not on screen yet; the same item on screen as the
  // Single picture gives way to its slot here.
  if (ring.pinned() != *slot || !is_shown(item)) present_slot(item, *slot);
  // A preview's sharp picture is asked for at once.
  if (preview_resident.contains(item)) refresh_prefetch();
}

void AppCore::load_current_sync() {
  if (playlist.is_empty()) return;
  const std::uint64_t item = playlist.current;
  auto decoded = decode_now(item);
  decoding_current_here = false;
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
  if (render_host) {
    render_host->set_overlay_layer(nullptr, 0, 0);
    render_host->set_info_line_layer(nullptr, 0, 2);
  }
  overlay_layer_shown = info_line_shown = false;
  overlay_item.reset();
  info_line_item.reset();
  if (ring_can_show(item, image, view_box())) {
    show_in_ring(item, std::move(*decoded));
    return;
  }
  if (render_host && !fit_wanted() && !is_video_item(item) &&
      image.pixels.size() >= kLargestSinglePicture &&
      !ring.lookup(item, FitMode::Original) &&
      ring.can_admit(item, FitMode::Original, ring_charge(image, FitMode::Original), last_plan)) {
    // As the pool's answer would: what is on screen stays until the upload is complete.
    pending_results.push_back(result_made_here(item, FitMode::Original, DecodeTarget::full(),
                                               std::move(*decoded), false));
    drain_decode_results();
    return;
  }

  reset_view_for(item);
  std::string title = window_title_of(item);
  if (render_host) {
    render_host->set_view_transform(view);
    render_host->upload_image(image.pixels, image.width, image.height, image.colour,
                              image.pixel_format == rk::decode::PixelFormat::Rgba16F, image.peak);
  }
  set_title_with_frame(std::move(title));
  mark_displayed(item);
  single_preview_shown = image.is_preview ? std::optional(item) : std::nullopt;
  shown_at = frame_time;
  render_frame();
}

}  // namespace rk::app
