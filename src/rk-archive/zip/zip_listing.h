#pragma once
// The ZIP listing: reads the central directory once, checks every member's local header, and
// builds the ZipSource whose pool starts with the view it used. Takes no limits, budget or
// progress: nothing of the members' data is read. And the password probe that completes an
// open of an archive with encrypted wanted members.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "rk-archive/member_filter.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_source.h"
#include "rk-source/archive_error.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

// Wanted members: not folders, wanted by name (default: image and video extensions), at most
// 1 GiB; sorted stably by the bytes of their normalised names. Members whose names become equal
// through decoding or normalisation stay separate entries; of two records that store the same
// name byte for byte the later one is the member, in the earlier one's place. A file that cannot be
// opened is Io; anything libzip refuses (no end-of-central-directory record, inconsistent directory
// records) and a member (listed or not) whose local header is missing or lacks its signature is
// Corrupt. The password moves into the source, and so does the count of the members wanted by
// name that were left out for their size.
std::expected<std::shared_ptr<ZipSource>, ArchiveReadError> list_zip(
    const std::filesystem::path& path, std::optional<SecureString> password,
    const MemberFilter& wanted = {});

// Reads the first encrypted entry whole. Ok when it decrypts and checks; PasswordRequired for a
// missing or wrong password (or a CRC failure after decryption); any other failure (damage,
// an I/O error, no memory, an unsupported method) is that failure, not a password question.
std::expected<void, ArchiveReadError> probe_zip_password(const ZipSource& source);

// The zip branch of the archive open: the listing, PasswordRequired when wanted members are
// encrypted and no password is given, the probe when one is, Empty without wanted members (with
// the count of those left out for their size, as the opened source carries it too).
std::expected<OpenedSource, ArchiveError> open_zip_archive(const std::filesystem::path& path,
                                                           std::optional<SecureString> password,
                                                           const MemberFilter& wanted = {});

}  // namespace rk::archive
