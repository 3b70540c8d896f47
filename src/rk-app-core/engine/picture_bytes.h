#pragma once
// The bytes of an item about to be decoded as a picture. Its head is read first: an item that
// no decoder recognises fails there, with decode_image's own Unsupported, before its member is
// inflated, read or copied whole (a gigabyte of zeros named .jpg costs 64 KiB). The rest comes
// as the source's shared view, so the decodes of one archive member held in memory share its
// bytes instead of copying them each.
//
// Any thread, several at once; the source is only read.

#include <cstdint>
#include <expected>
#include <string_view>

#include "rk-decode/decoded_image.h"
#include "rk-source/item_source.h"

namespace rk::app {

// How the message of a failed read begins: the source's reason follows.
inline constexpr std::string_view kReadErrorPrefix = "read error: ";

// A read failure of the head or of the whole is Corrupt "read error: {}".
std::expected<rk::source::SharedBytes, rk::decode::DecodeError> read_picture_bytes(
    const rk::source::ItemSource& source, std::uint64_t item, std::string_view name);

}  // namespace rk::app
