// A video's poster selection as the display pipeline drains it: the chosen frame is remembered
// (later selections replay it), the strip gets its 512 px copy, and the poster and the
// full-size frame go on as ordinary Image results when they suit the view. A failure shows the
// name card of the item that should be shown.

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/item_text.h"

namespace rk::app {

namespace {

// The longest side of a full-size frame that may stand as a video's Original.
constexpr std::uint32_t kFullPosterSideLimit = 4096;

// The poster function answers with a decode error's text ("corrupt image: ..."); the error again.
rk::decode::DecodeError poster_error(std::string_view text) {
  constexpr std::string_view kCorrupt = "corrupt image: ";
  if (text == rk::decode::DecodeError::unsupported().text()) {
    return rk::decode::DecodeError::unsupported();
  }
  if (text.starts_with(kCorrupt)) text.remove_prefix(kCorrupt.size());
  return rk::decode::DecodeError::corrupt(std::string(text));
}

}  // namespace

void AppCore::apply_poster_selection(DecodeResult result, std::vector<DecodeResult>& produced) {
  if (result.content_gen != content_gen || !result.poster) return;
  const std::uint64_t item = result.item;

  bool full_wanted = false;
  bool preview_wanted = false;
  if (const auto found = poster_requests.find(item); found != poster_requests.end()) {
    if (const auto* requested = std::get_if<PosterRequested>(&found->second)) {
      full_wanted = requested->full;
      preview_wanted = requested->preview;
    }
  }

  if (!*result.poster) {
    const std::string& message = result.poster->error();
    if (message.ends_with("cancelled")) return;  // asked again when still wanted
    const rk::decode::DecodeError error = poster_error(message);
    if (full_wanted) {
      diag() << fmt::format("poster selection failed for item {}: {}\n", item, error.text());
      failed_items.insert(item);
      failure_texts[item] = decode_error_text(error);
      if (target == item) present_name_card(item);
    }
    if (preview_wanted) thumbs.failed.insert(item);
    // The placeholder standing in for the poster stays as it is: waiting for its upgrade would
    // keep the loading pie up and the loop turning for good.
    if (preview_resident.contains(item)) upgrade_done.insert(item);
    record_decode_failure(item);
    poster_requests.erase(item);
    no_full_poster.erase(item);
    return;
  }

  if (result.content_gen != poster_generation) return;
  PosterPayload& payload = **result.poster;
  poster_requests[item] = PosterChosen{payload.chosen};
  clear_decode_failure(item);

  if (payload.thumbnail) {
    thumbs.spawn_derive();
    rk::decode::DecodedImage& copy = *payload.thumbnail;
    if (copy.colour.needs_conversion || copy.pixel_format != rk::decode::PixelFormat::Rgba8) {
      submit_thumb_source(item, std::move(copy));
    } else if (!playlist.is_empty()) {
      if (thumbs.insert_thumbnail(item, copy, thumbs.focus_on(playlist.current)) ==
              ThumbInsert::Inserted &&
          thumb_strip_on_screen()) {
        queue_refresh_overlay(shell_requests);
      }
    }
    payload.thumbnail.reset();
  }

  const bool fit_mode = view.scale_mode == ViewScaleMode::Fit;
  if (payload.poster && full_wanted && result.epoch == epoch) {
    const bool fit_result = result.target.fit;
    const bool suits_view =
        fit_mode ? (fit_result ? fit_viewport && result.target.width == fit_viewport->width &&
                                     result.target.height == fit_viewport->height
                               : !fit_viewport)
                 : !fit_result;
    if (suits_view) {
      const FitMode rep = fit_mode && fit_viewport ? FitMode::Fit : FitMode::Original;
      const std::uint64_t bytes = payload.poster->pixels.size();
      DecodeResult share = DecodeResult::with_permit_share(result, item, result.epoch, rep,
                                                           std::move(*payload.poster), bytes);
      if (rep == FitMode::Fit) share.target = result.target;
      produced.push_back(std::move(share));
    }
    payload.poster.reset();
  }

  if (fit_mode && fit_viewport) {
    if (!payload.full) {
      // Without a full-size frame now there will be none: asking again would never end.
      if (payload.full_frame_asked) no_full_poster.insert(item);
    } else if (payload.full->colour.needs_conversion ||
               std::max(payload.full->width, payload.full->height) > kFullPosterSideLimit) {
      no_full_poster.insert(item);
    } else if (!ring.lookup(item, FitMode::Original)) {
      const std::uint64_t bytes = payload.full->pixels.size();
      produced.push_back(DecodeResult::with_permit_share(result, item, epoch, FitMode::Original,
                                                         std::move(*payload.full), bytes));
    }
  }
  // What is left of the result (unused pictures) gives its bytes back as it goes.
}

}  // namespace rk::app
