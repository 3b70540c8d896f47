#pragma once
// Archive opening: an archive path and its kind become an OpenedSource (the archive as folder,
// first item first) or an ArchiveError. Each kind runs its lister within the sanity limits and,
// where member data is held in memory, the RAM budget:
//   Zip                      the central directory only; a password probe when wanted members
//                            are encrypted
//   Tar                      headers walked, member data sought over
//   TarGz/Bz2/Zst/Xz         decompressed once, wanted members held in memory
//   SevenZ                   the need compared with the budget, then the wanted blocks decoded
//   Rar                      the block chain walked, solid groups decoded and held in memory
//
// Runs entirely on the calling thread (7z extraction adds block workers it waits for). The
// progress record is the only state shared with the requester, who may set its cancel flag.
// Passwords are moved in and wiped when the call is done with them.

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_kind.h"
#include "rk-source/archive_limits.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

std::expected<OpenedSource, ArchiveError> archive_open_dispatch(
    const std::filesystem::path& path, ArchiveKind kind, std::optional<SecureString> password,
    ArchiveProgress& progress);

// The dispatcher, timed: with RK_PERF set it prints
// "[perf] archive open (<Kind>) in <ms> ms -> <N> entries" or "... -> <ArchiveError debug form>".
std::expected<OpenedSource, ArchiveError> open_archive(const std::filesystem::path& path,
                                                       ArchiveKind kind,
                                                       std::optional<SecureString> password,
                                                       ArchiveProgress& progress);

// The "[perf]" line's text for an outcome (exposed for tests).
std::string archive_open_perf_line(ArchiveKind kind, std::uint64_t milliseconds,
                                   const std::expected<OpenedSource, ArchiveError>& outcome);

struct PasswordOpenOutcome {
  std::expected<OpenedSource, ArchiveError> outcome;
  std::optional<SecureString> password;  // the remembered password that was accepted
};

// Without a password first; on PasswordRequired each remembered password (newest first) in
// turn, progress reset before each attempt. A password that opens the archive, or that is
// accepted by an archive without items (Empty), is answered with the outcome.
PasswordOpenOutcome open_archive_with_passwords(const std::filesystem::path& path, ArchiveKind kind,
                                                const std::vector<SecureString>& remembered,
                                                ArchiveProgress& progress);

}  // namespace rk::archive
