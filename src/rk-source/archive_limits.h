#pragma once
// The fixed sanity limits of one archive open, and the progress record an open shares with the
// thread that asked for it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace rk::source {

// The largest item a source reads in one piece, and the largest archive member that becomes an
// item (a member of exactly this size does).
inline constexpr std::uint64_t kMaxEntryBytes = 1'073'741'824;  // 1 GiB

struct ArchiveLimits {
  std::uint64_t max_entry_bytes = kMaxEntryBytes;
  // More members of any type: Corrupt "the archive has too many entries".
  std::uint64_t max_entries = 1'000'000;
  // The kept member names together; beyond it the same Corrupt reason.
  std::uint64_t max_metadata_bytes = 67'108'864;  // 64 MiB
  // The most bytes the readers of one open may produce.
  std::uint64_t max_total_bytes = 68'719'476'736;  // 64 GiB
};

inline constexpr std::string_view kTooManyEntries = "the archive has too many entries";
inline constexpr std::string_view kExpandsPastLimit = "the archive expands past the sanity limit";

// Shared by the requester (which creates it, shows the counters and may cancel) and the open.
// Every field is atomic; any thread may read or write them. Nothing in an open clears
// `cancelled`.
struct ArchiveProgress {
  std::atomic<std::uint64_t> bytes_read{0};  // archive bytes passed so far
  std::atomic<std::uint64_t> total{0};       // archive size in bytes; 0 until measured
  std::atomic<bool> cancelled{false};
};

using ArchiveProgressHandle = std::shared_ptr<ArchiveProgress>;

}  // namespace rk::source
