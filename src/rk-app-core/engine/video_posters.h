#pragma once
// A video item's pictures from rk-media's poster frames: the decode pool's poster function and
// the poster the synchronous item loader shows. The video is read as a MediaSource: the item's
// file when it has one, else its bytes with its name (an archive member).
//
// Callable from any thread, several at once (each call opens its own readers); the cancel flag
// is read before every frame decoded.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "rk-app-core/engine/decode_request.h"
#include "rk-app-core/engine/poster_payload.h"
#include "rk-decode/decoded_image.h"
#include "rk-media/media_source.h"
#include "rk-source/item_source.h"

namespace rk::app {

// The thumbnail box every poster selection also fills.
inline constexpr std::uint32_t kPosterThumbnailSide = 512;

// The item as a media source; a failed read is "read failed: {}", a file the viewer must not read
// (rk-source's named_files.h) the refusal's text, unopened.
std::expected<rk::media::MediaSource, std::string> video_media_source(
    const rk::source::ItemSource& source, std::uint64_t item);

// The decode pool's PosterFn. With a hint (an earlier selection's start and time) the chosen
// frame is replayed first; a replay that was cancelled is the answer, any other replay failure
// searches afresh. RK_POSTER_WALK=native decodes the search at up to 4,096 x 4,096 and fits
// afterwards. A selection that is needed now also keeps the full-size frame.
std::expected<PosterPayload, std::string> select_poster(const rk::source::ItemSource& source,
                                                        std::uint64_t item,
                                                        const DecodeTarget& target, bool needed,
                                                        const std::optional<PosterHint>& hint,
                                                        const std::atomic<bool>& cancel);

// The poster of a video item in the box, for the synchronous loader. A failed search is written
// to stderr ("video poster failed: {}: {}", or "video poster read failed: {}: {}" for a member
// that could not be read), except a cancelled one; the caller shows the placeholder instead.
std::optional<rk::decode::DecodedImage> video_poster_image(
    const rk::source::ItemSource& source, std::uint64_t item,
    std::optional<rk::decode::ImageSize> max_size, const std::atomic<bool>& cancel);

}  // namespace rk::app
