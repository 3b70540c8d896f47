#pragma once
// Keeping the HUD folder tree in step with the current position: lite rows at once (no
// directory read), full rows from a worker, and only when the position moved to another folder.
// While the user steps rapidly only lite rows are built, at most every 100 ms; the full build
// follows when the stepping stops.
//
// Threads: main thread only. A full build runs on its own worker ("rk-folder-tree") with copies
// of the paths and key and a shared read-only MediaCounts; its answer comes back through the
// core's FolderJobSlot and is handed on only while its key is still the current one.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "rk-source/clock.h"
#include "rk-source/folder_tree/folder_job.h"
#include "rk-source/folder_tree/folder_tree_rows.h"
#include "rk-source/item_source.h"

namespace rk::source {

// While stepping rapidly, lite rows are rebuilt at most this often.
inline constexpr std::chrono::milliseconds kLiteRowsInterval{100};

// What the tree needs of the core's state at a tick.
struct TreePosition {
  std::filesystem::path opened_folder;     // the folder or archive the source was opened from
  SourceHandle source;                     // the current source
  SourceHandle whole_archive;              // the archive's whole source while one folder is browsed
  std::optional<std::uint64_t> displayed;  // the current item, when one is displayed
  bool recursive = false;                  // the listing is recursive
};

// Where rows go: the core's tree display.
class TreeRowsSink {
 public:
  virtual ~TreeRowsSink() = default;
  virtual void show_tree_rows(const FolderTreeRows& rows) = 0;
  // Removes the tree layer (shown rows are dropped).
  virtual void clear_tree_rows() = 0;
};

class FolderTreeView {
 public:
  explicit FolderTreeView(Clock clock = real_clock()) : clock_(std::move(clock)) {}

  // The tick's call while the HUD tree is shown (the caller checks the fonts, the tree and
  // thumbnail panels, and that the Folders panel does not serve the position instead).
  void tick(const TreePosition& at, bool stepping_rapidly, FolderJobSlot& slot, TreeRowsSink& sink);

  // rebuild_folder_tree: lite rows now; unless lite_only, a full build in the slot.
  void rebuild(const TreePosition& at, bool lite_only, FolderJobSlot& slot, TreeRowsSink& sink);

  // A full build's answer taken from the slot: handed on only for the current position.
  void on_tree_rows(const TreePosition& at, TreeRowsMessage message, TreeRowsSink& sink);

  // Hiding the tree clears its layer, the last built key and the rows handed on.
  void hide(TreeRowsSink& sink);

  const std::optional<std::string>& last_built_key() const { return last_key_; }

 private:
  void hand_on(const FolderTreeRows& rows, TreeRowsSink& sink);
  SourceHandle source_for_archive_rows(const TreePosition& at) const;

  Clock clock_;
  std::optional<std::string> last_key_;
  std::optional<Instant> handed_on_at_;  // when rows were last handed on; none when none shown
  MediaCountsCache counts_;
};

}  // namespace rk::source
