#pragma once
// Opening a 7z archive: list_sevenz sums what the wanted members need and compares it with the
// RAM budget before anything is decoded; extract_sevenz then decodes every block that holds a
// wanted member, on block workers that take blocks in index order from a shared counter, and
// keeps the wanted members' bytes in a SevenZSource.
//
// Threads: extract_sevenz runs on the opening thread and waits for its block workers
// ("rk-7z-block"); they share the parsed archive (read-only), the block counter and flags
// (atomic) and the first error (under a mutex, private to the .cpp). A few large LZMA2 blocks
// that fit in the budget left get several decoding threads each.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "rk-archive/member_filter.h"
#include "rk-archive/sevenz/sevenz_aes.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"
#include "rk-source/archive_limits.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

struct SevenZOpenOptions {
  MemberFilter wanted;                       // default: image and video names
  std::optional<unsigned> hardware_threads;  // default: the machine's logical processors
  SevenZKeyCache* keys = nullptr;            // shared between the listing and the extraction
};

struct SevenZThreadPlan {
  unsigned decoder_threads = 1;  // threads inside one block's LZMA2 decoder
  unsigned block_workers = 1;
};

// hw logical processors; wanted of blocks hold wanted members; lzma2_need is the packed plus
// unpacked size of the wanted LZMA2 blocks.
SevenZThreadPlan plan_sevenz_threads(unsigned hw, std::uint64_t wanted, std::uint64_t blocks,
                                     std::uint64_t lzma2_need, std::uint64_t budget_left);

// The bytes the wanted members need, or TooLarge { needed, budget } above the budget. Header
// failures: PasswordRequired for a missing or wrong password, Corrupt for damage.
std::expected<std::uint64_t, ArchiveError> list_sevenz(const std::filesystem::path& path,
                                                       const SecureString* password,
                                                       std::uint64_t budget,
                                                       const SevenZOpenOptions& options = {});

// The SevenZSource of the wanted members, sorted by name bytes (stable). Cancelled, when the
// progress's flag is seen before a block or a 64 KiB piece; Empty when no member is kept.
std::expected<OpenedSource, ArchiveError> extract_sevenz(const std::filesystem::path& path,
                                                         std::optional<SecureString> password,
                                                         ArchiveProgress* progress,
                                                         std::uint64_t budget_left,
                                                         const SevenZOpenOptions& options = {});

}  // namespace rk::archive
