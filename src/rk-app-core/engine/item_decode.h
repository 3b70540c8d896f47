#pragma once
// One item of the current source turned into pixels: the decode pool's image function and the
// synchronous loader it builds on (also used for the current-item loads, copies, text
// recognition and descriptions). Videos are recognised by name and show their poster frame (a
// placeholder when they have none); archives listed as items become a marker image without
// being read.
//
// Callable from any thread, several at once; nothing here takes a lock. The source is only
// read.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>

#include "rk-app-core/engine/decode_request.h"
#include "rk-decode/decoded_image.h"
#include "rk-source/item_source.h"

namespace rk::app {

// The head of a JPEG read for its EXIF thumbnail.
inline constexpr std::uint64_t kExifPreviewHeadBytes = 262'144;

// The decode pool's function for Image and Thumbnail requests. A preview request of a JPEG
// answers with its EXIF thumbnail (marked a preview, carrying the JPEG's full size) when it has
// a usable one; a thumbnail request prefers the EXIF thumbnail of the whole file; everything
// else is load_item_image.
std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> decode_item(
    const rk::source::ItemSource& source, std::uint64_t item, const DecodeTarget& target,
    bool preview, DecodeKind kind, const std::atomic<bool>& cancel);

// Reads and decodes the item into the box (none: full size), through read_picture_bytes: a read
// failure is Corrupt "read error: {}", an item no decoder recognises fails after its head. A file
// the viewer must not read (rk-source's named_files.h) is Corrupt with the refusal's text,
// unopened; decode_item answers it the same way. A raised cancel flag stops an image decode
// within a fraction of a second, answering "cancelled" (DecodeError::is_cancelled: no fault of
// the item, never to be shown or remembered as one), and a video's poster search, which then
// leaves the placeholder.
std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> load_item_image(
    const rk::source::ItemSource& source, std::uint64_t item,
    std::optional<rk::decode::ImageSize> max_size, bool preview, const std::atomic<bool>& cancel);

}  // namespace rk::app
