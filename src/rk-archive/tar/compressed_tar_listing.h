#pragma once
// The listing of a compressed tar (gz, bz2, zst, xz): the archive is decompressed once, and the
// bytes of its image and video members are kept in memory for the TarSource.
//
// Limits: 512 KiB of decompressed header data per member, at most max_entries members, at most
// max_metadata_bytes of kept names, at most max_total_bytes decompressed, no kept member above
// max_entry_bytes, and the kept bodies together within the RAM budget (TooLarge otherwise,
// before the body that would pass it is read). The stream is read to its very end so that the
// decompressor checks its trailer. A stream that ends early (UnexpectedEof: a download cut
// short) keeps what was read before the cut: the members before it, the wanted member the cut
// falls in listed as cut off, and the reader's words in the listing's damage; a cut before the
// first wanted member is Corrupt. Damage of another kind fails the whole listing. Cancellation is seen before each header and each 64 KiB
// piece. Runs on the opening thread; progress is the only shared state.

#include <expected>
#include <filesystem>

#include "rk-archive/source_terms.h"
#include "rk-archive/tar/tar_source.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_kind.h"
#include "rk-source/archive_limits.h"

namespace rk::archive {

std::expected<TarListing, ArchiveReadError> list_compressed_tar(const std::filesystem::path& path,
                                                                ArchiveKind kind,
                                                                ArchiveProgress& progress,
                                                                std::uint64_t ram_budget,
                                                                const ArchiveLimits& limits);

// The listing over the archive's bytes as archive delivers them (from the start of the file);
// path is the archive the listing names. list_compressed_tar reads the file through it, having
// stored the file's size into progress.total and counting the bytes it reads.
std::expected<TarListing, ArchiveReadError> list_compressed_tar_stream(
    ByteReader& archive, const std::filesystem::path& path, ArchiveKind kind,
    ArchiveProgress& progress, std::uint64_t ram_budget, const ArchiveLimits& limits);

}  // namespace rk::archive
