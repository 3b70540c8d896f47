#pragma once
// Archive member names: normalisation, the safety test, extensions, the sibling rule, and two
// helpers the archive readers share (a member body copy with a cancel test, the name lookup of
// a name-ordered member map).

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "rk-platform/io_error.h"
#include "rk-source/byte_reader.h"
#include "rk-source/item_source.h"

namespace rk::source {

// Every '\' becomes '/', then leading "./" and "/" are removed (in that order of preference,
// repeatedly). Inner "./", "//", "." and ".." stay.
std::string normalize_entry_name(std::string_view name);

// Accepted only when 1 to 4,096 bytes long, not ending in '/', without NUL, and without a ".."
// component. Members whose names fail are left out of a listing.
bool is_safe_entry_name(std::string_view normalized);

inline constexpr std::size_t kMaxEntryNameBytes = 4096;

// The lower-cased extension of the last '/'-separated component; empty when there is none
// (".jpg", "..", "name", "name."), or when it is not valid UTF-8.
std::string entry_extension(std::string_view name);

// Whether the member is an item: an image extension or a video container extension.
bool is_media_entry_name(std::string_view name);

// The folder part of a normalised name: the bytes before its last '/' (empty at the top).
std::string_view entry_folder(std::string_view name);

// Two names are siblings when their folders are equal byte for byte.
bool are_siblings(std::string_view a, std::string_view b);

enum class CopyOutcome : std::uint8_t { Done, Cancelled };

inline constexpr std::size_t kCopyChunkBytes = 65'536;

// Moves up to count bytes from reader to the end of out, 64 KiB a chunk read straight into out
// (reserve out first to grow it once), asking cancelled() before each chunk. Ends Done at count bytes or at the end of the data (the caller compares
// the length), Cancelled when asked to stop (out keeps what was appended), or with the read
// error.
std::expected<CopyOutcome, rk::platform::IoError> copy_with_cancel(
    ByteReader& reader, std::uint64_t count, Bytes& out, const std::function<bool()>& cancelled);

// The bytes that a name-ordered member map already holds in memory under exactly this name; 0
// when absent or not held. The map's values answer held_bytes().
template <class Map>
std::uint64_t held_bytes_for_name(const Map& members, std::string_view name) {
  const auto it = members.find(name);
  return it == members.end() ? 0 : it->second.held_bytes();
}

}  // namespace rk::source
