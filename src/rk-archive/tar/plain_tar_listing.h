#pragma once
// The listing of a plain (uncompressed) tar archive: walks the headers without reading any
// member data (member bodies are sought over) and keeps names, sizes and data offsets; the
// bodies are read later, one member at a time, by TarSource. A file that ends inside a header
// or a member's data (cut short) lists the members before the cut, passes over the cut one and
// says so in the listing's damage; Corrupt when nothing stands before the cut.
//
// Limits: 512 KiB of header data per member (long names and extended records included), at
// most max_entries members of any type, max_metadata_bytes of kept names, max_total_bytes read.
// Cancellation is seen before each header. Runs on the opening thread; progress is the only
// shared state (bytes_read ends equal to total, the file's length).

#include <expected>
#include <filesystem>

#include "rk-archive/source_terms.h"
#include "rk-archive/tar/tar_source.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_limits.h"

namespace rk::archive {

// Entries: every regular member with a safe name whose data lies inside the file, one per raw
// name (a later member of the same name replaces the earlier one), ordered by name bytes.
// Order: the image and video entries of at most max_entry_bytes.
std::expected<TarListing, ArchiveReadError> list_plain_tar(const std::filesystem::path& path,
                                                           ArchiveProgress& progress,
                                                           const ArchiveLimits& limits);

}  // namespace rk::archive
