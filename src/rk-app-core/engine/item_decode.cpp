/*
 * Turns one item of a source into pixels, trying the cheapest answer that suits the request first.
 * decode_item takes the EXIF thumbnail shortcuts and hands the requests they don't cover to
 * load_item_image, which chooses by name or path between a video poster, an archive marker and a
 * real decode. Both entry points ask refused_item_text before they go near the item's bytes.
 * Nothing is kept between calls, and the cancel flag is passed down to the poster search and the
 * image decoder.
 */
#include "rk-app-core/engine/item_decode.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/item_images.h"
#include "rk-app-core/engine/picture_bytes.h"
#include "rk-app-core/engine/video_posters.h"
#include "rk-decode/animation.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/exif_thumbnail.h"
#include "rk-decode/jpeg_dimensions.h"
#include "rk-decode/orientation.h"
#include "rk-source/archive_kind.h"
#include "rk-source/media_kind.h"
#include "rk-source/named_files.h"

namespace rk::app {

namespace {

using rk::decode::DecodedImage;
using rk::decode::DecodeError;
using Clock = std::chrono::steady_clock;

std::optional<rk::source::MediaKind> video_kind(std::string_view name) {
  const auto ext = rk::decode::name_extension(name);
  if (!ext) return std::nullopt;
  return rk::source::media_kind_from_ext(*ext);
}

// Compares with lower-case spellings only, so a name such as photo.JPG depends on name_extension
// folding the case.
bool is_jpeg_name(std::string_view name) {
  const auto ext = rk::decode::name_extension(name);
  return ext && (*ext == "jpg" || *ext == "jpe" || *ext == "jpeg" || *ext == "jfif");
}

// Items that are files with an archive's name are shown as markers, never decoded.
bool is_archive_file(const rk::source::ItemSource& source, std::uint64_t item) {
  // An item without a file path never qualifies, so an archive member named inside.cbz is decoded
  // from its bytes.
  const auto path = source.item_path(item);
  return path && rk::source::archive_kind_for_path(*path).has_value();
}

// The EXIF thumbnail of a JPEG's head, carrying the JPEG frame's size (upright).
std::optional<DecodedImage> exif_quick_preview(const rk::source::ItemSource& source,
                                               std::uint64_t item) {
  // A failure here answers none, not an error: the caller falls through to load_item_image, which
  // reports a read failure itself.
  const auto head = source.read_head(item, kExifPreviewHeadBytes);
  if (!head) return std::nullopt;
  auto thumbnail = rk::decode::decode_exif_thumbnail(*head);
  if (!thumbnail) return std::nullopt;
  // A frame header beyond the head leaves the thumbnail's own size.
  if (const auto frame = rk::decode::jpeg_dimensions(*head)) {
    // The thumbnail comes out upright, so the frame's size must turn with it: 1200 x 900 with
    // orientation 6 is reported as 900 x 1200.
    const bool swap = rk::decode::orientation_swaps_sides(rk::decode::exif_orientation(*head));
    thumbnail->full_width = swap ? frame->height : frame->width;
    thumbnail->full_height = swap ? frame->width : frame->height;
  }
  return thumbnail;
}

std::uint64_t whole_ms(Clock::duration elapsed) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::expected<DecodedImage, DecodeError> decode_item(const rk::source::ItemSource& source,
                                                     std::uint64_t item, const DecodeTarget& target,
                                                     bool preview, DecodeKind kind,
                                                     const std::atomic<bool>& cancel) {
  // load_item_image asks this again, but the thumbnail shortcuts below read bytes without going
  // through it.
  if (auto refused = rk::source::refused_item_text(source, item)) {
    return std::unexpected(DecodeError::corrupt(std::move(*refused)));
  }
  const std::string_view name = source.item_name(item);
  const bool plain_item = !video_kind(name) && !is_archive_file(source, item);
  if (preview && kind == DecodeKind::Image && plain_item && is_jpeg_name(name)) {
    if (auto thumbnail = exif_quick_preview(source, item)) return std::move(*thumbnail);
  }
  if (kind == DecodeKind::Thumbnail && plain_item) {
    // Reads the whole file at once, so the same bytes serve the decode below when there is no EXIF
    // thumbnail.
    const auto bytes = read_picture_bytes(source, item, name);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto thumbnail = rk::decode::decode_exif_thumbnail(**bytes)) return std::move(*thumbnail);
    return rk::decode::decode_image(name, **bytes, target.max_size(), preview, &cancel);
  }
  return load_item_image(source, item, target.max_size(), preview, cancel);
}

std::expected<DecodedImage, DecodeError> load_item_image(
    const rk::source::ItemSource& source, std::uint64_t item,
    std::optional<rk::decode::ImageSize> max_size, bool preview, const std::atomic<bool>& cancel) {
  // A file that is no picture, video or archive, or no regular file at all, is never opened.
  if (auto refused = rk::source::refused_item_text(source, item)) {
    return std::unexpected(DecodeError::corrupt(std::move(*refused)));
  }
  const std::string name(source.item_name(item));
  if (const auto video = video_kind(name)) {
    // A preview never opens a media reader: the poster comes with the full request.
    DecodedImage placeholder = placeholder_image(*video);
    // Set before the early return: the placeholder of a preview request is provisional, that of a
    // full request is the final answer.
    placeholder.is_preview = preview;
    if (preview) return placeholder;
    // No poster is still a success, so past the refusal check a video answers with a picture, not
    // an error.
    if (auto poster = video_poster_image(source, item, max_size, cancel)) return std::move(*poster);
    return placeholder;
  }
  if (const auto path = source.item_path(item)) {
    // Repeats the test of is_archive_file because the marker needs the kind and this loader is
    // also called directly.
    if (const auto archive = rk::source::archive_kind_for_path(*path)) {
      return archive_marker_image(*archive);
    }
  }

  const bool perf = perf_diag();
  // The clock is read only with diagnostics on; the empty time points are never used, as the log
  // line has the same condition.
  const auto read_start = perf ? Clock::now() : Clock::time_point{};
  const auto bytes = read_picture_bytes(source, item, name);
  if (!bytes) return std::unexpected(bytes.error());
  const auto decode_start = perf ? Clock::now() : Clock::time_point{};
  auto image = rk::decode::decode_image(name, **bytes, max_size, preview, &cancel);
  if (image && perf) {
    const auto done = Clock::now();
    std::fputs(fmt::format("[perf] item {}: read {} KB in {} ms, decode in {} ms\n", item,
                           (*bytes)->size() / 1024, whole_ms(decode_start - read_start),
                           whole_ms(done - decode_start))
                   .c_str(),
               stderr);
  }
  if (image) {
    const auto animation = rk::decode::animation_kind(**bytes);
    image->tag = animation ? static_cast<std::uint8_t>(*animation) : rk::decode::kNoTag;
  }
  return image;
}

}  // namespace rk::app
