#include "rk-app-core/engine/video_posters.h"

#include "rk-media/poster_frames.h"
#include "rk-platform/env.h"

namespace rk::app {

namespace {

std::optional<rk::media::FrameSize> box_of(std::optional<rk::decode::ImageSize> size) {
  if (!size) return std::nullopt;
  return rk::media::FrameSize{size->width, size->height};
}

PosterPayload payload_of(rk::media::PosterImages images) {
  PosterPayload payload;
  payload.poster = std::move(images.display);
  payload.thumbnail = std::move(images.preview);
  payload.full = std::move(images.native);
  payload.chosen = {images.info.start, images.info.time};
  return payload;
}

}  // namespace

std::expected<rk::media::MediaSource, std::string> video_media_source(
    const rk::source::ItemSource& source, std::uint64_t item) {
  if (auto path = source.item_path(item)) return rk::media::MediaSource{std::move(*path)};
  auto bytes = source.read(item);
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
  if (hint) {
    auto replayed = rk::media::replay_poster_frame(*media, hint->first, hint->second, box,
                                                   thumbnail_box, keep_native, cancel);
    if (replayed) return payload_of(std::move(*replayed));
    if (replayed.error().ends_with("cancelled")) return std::unexpected(replayed.error());
  }
  const auto walk = rk::platform::env_value("RK_POSTER_WALK");
  const bool native = walk && *walk == "native";
  auto found = rk::media::extract_poster(*media, box, native, cancel);
  if (!found) return std::unexpected(found.error());
  auto scaled = rk::media::scale_poster(std::move(*found), box, thumbnail_box, native, keep_native);
  if (!scaled) return std::unexpected(scaled.error());
  return payload_of(std::move(*scaled));
}

std::expected<rk::decode::DecodedImage, std::string> video_poster_image(
    const rk::source::ItemSource& source, std::uint64_t item,
    std::optional<rk::decode::ImageSize> max_size, const std::atomic<bool>& cancel) {
  auto media = video_media_source(source, item);
  if (!media) return std::unexpected(media.error());
  auto found = rk::media::extract_poster(*media, box_of(max_size), false, cancel);
  if (!found) return std::unexpected(found.error());
  return std::move(found->image);
}

}  // namespace rk::app
