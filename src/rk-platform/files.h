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

// Reads the whole file. A file larger than max_bytes is refused before anything is allocated
// (OutOfMemory "file too large to read"); a file that shrinks while being read is UnexpectedEof.
// Only regular files are read: a FIFO, socket or device is InvalidInput "not a regular file".
std::expected<std::vector<std::uint8_t>, IoError> read_file(
    const std::filesystem::path& path, std::uint64_t max_bytes = UINT64_MAX);

// Reads at most max_bytes from the start of the file (a regular one, as above).
std::expected<std::vector<std::uint8_t>, IoError> read_file_head(const std::filesystem::path& path,
                                                                 std::uint64_t max_bytes);

// Replaces the file at path with bytes so that readers see either the old or the new content:
// writes "NAME.tmp" beside it, flushes it to disk, renames it over the target and flushes the
// folder. On failure the old file is left as it was and the temporary file is removed.
std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes);
std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::string_view text);

// Replaces the file at target with bytes through a working copy in its folder, so that a file
// the user owns there is never touched: the copy is created exclusively under the first name
// that does not exist among working_name(0), working_name(1), ... (at most 100 tried), takes the
// target's permissions, is flushed to disk and renamed over the target in one step (readers see
// the old or the new file). On every failure the copy made here is removed and the target is
// left as it was. The target must be a regular file.
std::expected<void, IoError> replace_file_through_working_copy(
    const std::filesystem::path& target,
    const std::function<std::filesystem::path(unsigned attempt)>& working_name,
    std::span<const std::uint8_t> bytes);

}  // namespace rk::platform
