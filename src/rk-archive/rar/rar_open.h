#pragma once
// The RAR branch of the archive open: the RAM budget, the archive file, read_rar, and the
// RarSource wrapped in the OpenedSource (the archive as folder, the first item first).
//
// Runs on the calling thread (the archive-open worker); the password is wiped when the call ends.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_limits.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

// Io when the file cannot be opened or measured; Empty when no member becomes an item; the
// listing's errors through read_error_to_archive_error otherwise.
std::expected<OpenedSource, ArchiveError> open_rar_archive(const std::filesystem::path& path,
                                                           std::optional<SecureString> password,
                                                           ArchiveProgress& progress);

}  // namespace rk::archive
