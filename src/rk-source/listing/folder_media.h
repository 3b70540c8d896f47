#pragma once
// Three small operations of the folder navigation: whether anything showable lies below a
// folder, which sub-folders the folder tree shows, and the first label of a folder scan.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rk-source/clock.h"

namespace rk::source {

enum class FolderMedia : std::uint8_t {
  Found = 0,    // a media file lies somewhere below the folder
  NoMedia = 1,  // the whole walk ended without one
  Stopped = 2,  // cut short by the cancel flag or the deadline; nothing is known
};

// Walks the folder at every depth in the scan's walk order, links to folders not followed, and
// answers Found at the first regular file (or link to one) that passes the media name test (an
// archive counts only with show_archives and is not looked into). Before every entry, unreadable
// ones included, a set cancel flag or a clock past the deadline answers Stopped. A folder that
// cannot be opened answers NoMedia. Runs on a worker thread; cancel is only read.
FolderMedia folder_has_media(const std::filesystem::path& folder, bool show_archives,
                             const std::atomic<bool>& cancel, Instant deadline,
                             const Clock& clock = real_clock());

// One sub-folder name for the tree: the name as the file system has it, and as text.
struct TreeFolderName {
  std::string raw;    // bytes, for building the folder's path
  std::string label;  // lossy UTF-8, for showing and comparing
  bool operator==(const TreeFolderName&) const = default;
};

// The sub-folders the folder tree shows, in the listing's order: folders that are not links and
// whose names (lossy UTF-8) do not start with '.', the Linux form of hidden. Linux has no system
// attribute, so none is left out for it. A folder that cannot be read gives none.
std::vector<TreeFolderName> tree_folder_names(const std::filesystem::path& folder);

// The file name of the first start path as lossy text; "folder" without a start path or when it
// has no file name (the root folder "/").
std::string scan_label(const std::vector<std::filesystem::path>& start_paths);

}  // namespace rk::source
