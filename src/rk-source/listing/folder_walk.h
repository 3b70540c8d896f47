#pragma once
// The recursive folder walker of the folder scan and the folder media test.
//
// The root comes first (followed when it is itself a link); then each folder's entries, sorted
// with walk_entry_order (files and links before sub-folders, each by name), and a sub-folder's
// contents as soon as the sub-folder is reached (depth first). The overall order is therefore
// that of compare_paths. Symbolic links are reported but never followed into: a link to a file
// is reported as a regular file (under the link's own path), a link to a folder is not entered.
//
// Runs on the calling thread; shares nothing.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>

namespace rk::source {

struct WalkItem {
  const std::filesystem::path* path = nullptr;  // valid during the visit only
  std::size_t depth = 0;                        // 0 for the root
  bool is_directory = false;                    // a folder, not through a link
  bool is_symlink = false;
  // A regular file, or a link whose target is one (the root is followed when it is a link).
  // FIFOs, sockets and devices are not: a FIFO would block whoever opens it until something
  // writes to it. Nor are dangling links.
  bool is_regular = false;
  bool error = false;  // the entry (or the folder listing behind it) could not be read
};

inline constexpr std::size_t kUnlimitedDepth = std::numeric_limits<std::size_t>::max();

// Visits the root and everything below it down to max_depth (1: the root's own entries; folders
// at the limit are reported but not entered). The visitor answers false to stop the walk.
// Answers false when the visitor stopped it.
bool walk_folder(const std::filesystem::path& root, std::size_t max_depth,
                 const std::function<bool(const WalkItem&)>& visit);

}  // namespace rk::source
