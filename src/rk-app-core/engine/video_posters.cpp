/*
 * Turns a video item into poster pictures along two paths. select_poster opens the item as a media
 * source, replays the hinted frame if it has a hint, else searches and scales, and both outcomes
 * leave through payload_of. video_poster_image searches without a hint, returns one image and
 * reports its own failures on stderr. Errors travel as text, and an ending of "cancelled" is what
 * tells a cancellation from a failure.
 */
#include "rk-app-core/engine/video_posters.h"

#include <fmt/format.h>

#include <cstdio>

#include "rk-media/poster_frames.h"
#include "rk-platform/env.h"
#include "rk-source/named_files.h"

namespace rk::app {

namespace {

// No size limit stays an empty box rather than becoming a size of zero.
std::optional<rk::media::FrameSize> box_of(std::optional<rk::decode::ImageSize> size) {
  if (!size) return std::nullopt;
  return rk::media::FrameSize{size->width, size->height};
}

// The start and time stored in chosen are what a later call hands back as its hint, so their order
// must match hint->first and hint->second.
PosterPayload payload_of(rk::media::PosterImages images, bool full_frame_asked) {
  PosterPayload payload;
  payload.poster = std::move(images.display);
  payload.thumbnail = std::move(images.preview);
  payload.full = std::move(images.native);
  payload.chosen = {images.info.start, images.info.time};
  payload.full_frame_asked = full_frame_asked;
  return payload;
}

}  // namespace

std::expected<rk::media::MediaSource, std::string> video_media_source(
    const rk::source::ItemSource& source, std::uint64_t item) {
  // Asked before the path or the bytes are touched, so a refused item is never opened here.
  if (auto refused = rk::source::refused_item_text(source, item)) {
    return std::unexpected(std::move(*refused));
  }
  if (auto path = source.item_path(item)) return rk::media::MediaSource{std::move(*path)};
  auto bytes = source.read_shared(item);
  if (!bytes) return std::unexpected("read failed: " + bytes.error().text());
  return rk::media::memory_source(std::move(*bytes), std::string(source.item_name(item)));
}

std::expected<PosterPayload, std::string> select_poster(const rk::source::ItemSource& source,
                                                        std::uint64_t item,
                                                        const DecodeTarget& target, bool needed,
                                                        const std::optional<PosterHint>& hint,
                                                        const std::atomic<bool>& cancel) {
  auto media = video_media_source(source, item);
  if (!media) return std::unexpected(media.error());
  const auto box = box_of(target.max_size());
  const rk::media::FrameSize thumbnail_box{kPosterThumbnailSide, kPosterThumbnailSide};
  const bool keep_native = needed;
  // Stays true when the replay fails and the search answers instead, so a payload can say the full
  // frame was asked for and still have none.
  const bool full_frame_asked = hint && keep_native;
  if (hint) {
    auto replayed = rk::media::replay_poster_frame(*media, hint->first, hint->second, box,
                                                   thumbnail_box, keep_native, cancel);
    if (replayed) return payload_of(std::move(*replayed), full_frame_asked);
    // Matching the end of the text also catches a cancellation with words in front of it. Without
    // this return a cancelled replay would go on to a fresh search.
    if (replayed.error().ends_with("cancelled")) return std::unexpected(replayed.error());
  }
  const auto walk = rk::platform::env_value("RK_POSTER_WALK");
  // Any other value, or none, leaves the search decoding at the box's size.
  const bool native = walk && *walk == "native";
  auto found = rk::media::extract_poster(*media, box, native, cancel);
  if (!found) return std::unexpected(found.error());
  auto scaled = rk::media::scale_poster(std::move(*found), box, thumbnail_box, native, keep_native);
  if (!scaled) return std::unexpected(scaled.error());
  return payload_of(std::move(*scaled), full_frame_asked);
}

std::optional<rk::decode::DecodedImage> video_poster_image(
    const rk::source::ItemSource& source, std::uint64_t item,
    std::optional<rk::decode::ImageSize> max_size, const std::atomic<bool>& cancel) {
  const auto box = box_of(max_size);
  std::string label;
  // A default-constructed expected holds a value, not an error, so each branch must assign it or
  // return before it is tested.
  std::expected<rk::media::PosterFrame, std::string> found;
  if (auto path = source.item_path(item)) {
    label = path->string();
    found = rk::media::extract_poster_from_path(*path, box, cancel);
  } else {
    label = std::string(source.item_name(item));
    auto bytes = source.read_shared(item);
    if (!bytes) {
      std::fputs(fmt::format("video poster read failed: {}: {}\n", label, bytes.error().text())
                     .c_str(),
                 stderr);
      return std::nullopt;
    }
    // The label is passed without a move because the failure message below still needs it.
    found = rk::media::extract_poster(rk::media::memory_source(std::move(*bytes), label), box,
                                      false, cancel);
  }
  if (found) return std::move(found->image);
  if (!found.error().ends_with("cancelled")) {
    std::fputs(fmt::format("video poster failed: {}: {}\n", label, found.error()).c_str(), stderr);
  }
  return std::nullopt;
}

}  // namespace rk::app
