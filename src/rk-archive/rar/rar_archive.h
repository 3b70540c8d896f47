#pragma once
// read_rar: the listing of a RAR 4 or RAR 5 archive for the RAR source. It walks the block
// chain once, checks every header, verifies the password of encrypted RAR 5 archives and
// members, decodes every solid group of two or more members within the RAM budget, and records
// for every other member where its data lies. Members that stand alone are not read, except
// that one encrypted member is decoded as a password probe when no check value proved the
// password.
//
// Runs entirely on the calling thread (the archive-open worker); it shares only the
// ArchiveProgress: it stores total, adds to bytes_read while groups decode and reads
// cancelled.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "rk-archive/rar/rar_entry.h"
#include "rk-archive/rar/rar_source.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_limits.h"

namespace rk::archive {

std::expected<RarListing, ArchiveReadError> read_rar(const rk::platform::ReadOnlyFile& file,
                                                     std::uint64_t file_size, RarNameFilter filter,
                                                     ArchiveProgress& progress,
                                                     std::uint64_t budget,
                                                     std::optional<std::string_view> password,
                                                     const ArchiveLimits& limits);

}  // namespace rk::archive
