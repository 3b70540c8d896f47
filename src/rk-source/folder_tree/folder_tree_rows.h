#pragma once
// The rows of the HUD folder tree: a fixed view of the current position. The folder above the
// opened folder (or the archive) on top; below it, level by level, the siblings of each folder on
// the way down to the current folder, that way expanded; the current folder's sub-folders; a
// link row to the top's parent; an ellipsis when the way is long; item counts beside folders.
//
// The lite build derives sub-folders from the listing's own counts and reads no directory (main
// thread); the full build reads one directory per shown level (worker thread).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rk-source/folder_tree/folder_tree_state.h"
#include "rk-source/item_source.h"

namespace rk::source {

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
// A way of this many names or more is shown as the top, the ellipsis and its last four levels.
inline constexpr std::size_t kEllipsisAt = 6;

struct FolderTreeRow {
  std::optional<std::uint64_t> media_count;
  std::string label;
  std::uint32_t depth = 0;
  bool expanded = false;  // on the way from the top to the current folder
  bool is_current = false;
  bool is_ellipsis = false;
  bool is_parent_link = false;
  bool operator==(const FolderTreeRow&) const = default;
};

// What a row opens.
struct TreeRowTarget {
  enum class Kind : std::uint8_t { None, Folder, ArchiveFolder };
  Kind kind = Kind::None;
  std::filesystem::path folder;  // Folder
  std::string prefix;            // ArchiveFolder: '/'-separated, empty for the archive's top
  bool operator==(const TreeRowTarget&) const = default;
};

struct FolderTreeRows {
  std::vector<FolderTreeRow> rows;
  std::vector<TreeRowTarget> targets;  // index for index with rows
};

// Items of the current source per folder (keyed by path_key), in or below it, up to the opened
// folder. Shared read-only with the worker that builds full rows.
using MediaCounts = std::unordered_map<std::filesystem::path, std::uint64_t, PathKeyHash>;
using MediaCountsHandle = std::shared_ptr<const MediaCounts>;

// Counts every on-disk item in its own folder and each folder up to the opened one; items
// outside the opened folder and archive members are not counted.
MediaCounts count_media_per_folder(const ItemSource& source,
                                   const std::filesystem::path& opened_folder);

// folder_media_counts: computed once per opened folder and item count. Main thread only.
class MediaCountsCache {
 public:
  MediaCountsHandle get(const ItemSource& source, const std::filesystem::path& opened_folder);

 private:
  std::filesystem::path folder_;
  std::uint64_t item_count_ = 0;
  MediaCountsHandle counts_;
};

// One name of a level: the bytes (for paths) and the text (shown and compared).
struct TreeName {
  std::string raw;
  std::string label;
};

// Where each row came from in build_tree_rows.
struct TreeRowRef {
  enum class Kind : std::uint8_t { Top, Ellipsis, Child };
  Kind kind = Kind::Top;
  std::size_t level = 0;
  std::size_t index = 0;
};

// The common layout. chain[k] is the label of the folder at depth k + 1 on the way down;
// levels[k] the sorted child names of the folder reached by chain[0..k] (n + 1 levels). refs
// receives, row for row, where each row came from.
std::vector<FolderTreeRow> build_tree_rows(std::string_view top_label,
                                           const std::vector<std::vector<TreeName>>& levels,
                                           const std::vector<std::string>& chain,
                                           std::vector<TreeRowRef>& refs);

// The rows for the current folder below root (the opened folder): full reads the file system,
// lite takes sub-folders from counts.
FolderTreeRows build_folder_tree_rows(const std::filesystem::path& root,
                                      const std::filesystem::path& folder,
                                      const MediaCounts* counts, bool full);

// The rows for a displayed archive member: levels from the members' folders, counts per level.
// member_folder is the current member's folder ('/'-separated, empty at the top).
FolderTreeRows build_archive_tree_rows(const ItemSource& source,
                                       const std::filesystem::path& archive_path,
                                       std::string_view member_folder);

// Inserts the parent link row at the front.
void prepend_tree_row(FolderTreeRows& rows, std::string label, std::filesystem::path target);

// The file name as lossy text; the whole path without one (the root folder "/").
std::string folder_label(const std::filesystem::path& path);
// The file name as lossy text; "archive" without one.
std::string archive_label(const std::filesystem::path& path);

// An on-disk item's folder relative to root, '/'-separated (empty directly in root); the item's
// parent folder as text when it lies elsewhere.
std::string item_folder_key(const std::filesystem::path& item_path,
                            const std::filesystem::path& root);

// The position key: changes when the current item moves to another folder, not within one.
// displayed: the current item when one is displayed.
std::string tree_position_key(const std::filesystem::path& opened_folder, const ItemSource& source,
                              std::optional<std::uint64_t> displayed);

}  // namespace rk::source
