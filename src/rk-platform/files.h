#pragma once
// Whole-file reads and atomic replacement.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "io_error.h"

namespace rk::platform {

// Whether the path names a FIFO, socket or device, its links followed: a file that is never
// opened to be read as a picture or video, since opening a FIFO for reading waits for a writer
// and opening a device may act on it. Reads the file's type only. False for regular files,
// folders and paths whose type cannot be read.
bool is_special_file(const std::filesystem::path& path);

// Reads the whole file. A file larger than max_bytes is refused before anything is allocated
// (OutOfMemory "file too large to read"); a file that shrinks while being read is UnexpectedEof.
// Only regular files are read: a FIFO, socket or device is InvalidInput "not a regular file",
// told by its type before it is opened.
std::expected<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes = UINT64_MAX);

// Reads at most max_bytes from the start of the file (a regular one, as above).
std::expected<std::vector<std::uint8_t>, IoError> read_file_head(const std::filesystem::path& path,
                                                                 std::uint64_t max_bytes);

// Replaces the file at path with bytes so that readers see either the old or the new content:
// writes "NAME.tmp" beside it, flushes it to disk, renames it over the target and flushes the
// folder. On failure the old file is left as it was and the temporary file is removed.
//
// A symbolic link at path is kept (a dotfile manager's link stays a link): the file the chain of
// links ends at is the one replaced, its "NAME.tmp" beside it. A relative link text counts from
// the link's own folder; more than kMaxLinkHops links in a row are refused as the kernel refuses
// them ("Too many levels of symbolic links"); a dangling link's target is created.
std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes);
std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::string_view text);

// Whether the file at path (its links followed) is a regular file that the user made
// read-only: its mode lets no one write it, or this user may not write it. A file that no one
// may write counts as read-only for root too, whom modes do not stop. False when nothing is
// there or it cannot be looked at (a write then says why).
bool is_read_only_file(const std::filesystem::path& path);

// The links followed in a row before a chain is refused: the kernel's own limit.
inline constexpr unsigned kMaxLinkHops = 40;

// Replaces the file at target with bytes through a working copy in its folder, so that a file
// the user owns there is never touched: the copy is created exclusively under the first name
// that does not exist among working_name(file, 0), working_name(file, 1), ... (at most 100
// tried), takes the file's permissions, is flushed to disk and renamed over the file in one step
// (readers see the old or the new file). On every failure the copy made here is removed and the
// file is left as it was.
//
// file is target with its symbolic links followed as replace_file_atomically follows them, so
// a link at target stays a link. The file must be a regular file that this user may write: the
// rename needs only the folder's write permission, and a file the user made read-only is
// refused with the system's PermissionDenied text instead of being swapped for a writable one.
std::expected<void, IoError> replace_file_through_working_copy(
    const std::filesystem::path& target,
    const std::function<std::filesystem::path(const std::filesystem::path& file, unsigned attempt)>&
        working_name,
    std::span<const std::uint8_t> bytes);

// How many names (hard links) the file has, its links followed.
std::expected<std::uint64_t, IoError> count_hard_links(const std::filesystem::path& path);

// Writes bytes over the file's own bytes from offset on, in place: the same file stays, so every
// hard link to it sees the change; flushed to disk before it answers. The file keeps its length:
// bytes that would reach past its end are refused (InvalidInput) before anything is written.
// The file must be a regular file that this user may write (PermissionDenied otherwise). A
// reader may see the old and the new bytes mixed while the write runs.
std::expected<void, IoError> overwrite_file_in_place(const std::filesystem::path& path,
                                                     std::uint64_t offset,
                                                     std::span<const std::uint8_t> bytes);

}  // namespace rk::platform
