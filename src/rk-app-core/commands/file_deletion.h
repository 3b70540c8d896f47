#pragma once
// What deleting a file goes through, and the delete commands' pending states.
//
// FileDeletion is the seam to the desktop's Trash and to the file system: the system one moves
// files into the freedesktop.org Trash of this user (rk-platform's trash.h, which hands back the
// entry at once), removes files for good and restores entries; tests put a scripted one in.
// Every operation answers with the system's own error text; a refused Trash move also says why
// in words for the user.
//
// The pending states remember the file by its path: the item list may be rebuilt (a scan's
// snapshot, a removal) between the question and the answer, or between two attempts, and an
// index would then name another file.
//
// Main thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "rk-platform/trash.h"

namespace rk::app {

// Why the Trash did not take a file: the system's error, and the sentence that tells the user
// why, shown when the viewer then asks whether to delete the file for good.
struct TrashRefusal {
  std::string error;   // "this drive has no Trash that can be used: mkdir: Not a directory ..."
  std::string reason;  // "The Trash can't be used on this drive (Not a directory)."
};

struct FileDeletion {
  // Moves the file into the Trash; its entry, or none when the Trash kept no record of it.
  std::function<std::expected<std::optional<rk::platform::TrashEntry>, TrashRefusal>(
      const std::filesystem::path&)>
      move_to_trash;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> delete_permanently;
  // Puts the entry's file back where it was; never replaces a file that is there now.
  std::function<std::expected<void, std::string>(const rk::platform::TrashEntry&)> restore;

  // The user's Trash ($XDG_DATA_HOME/Trash, read at each call) and the file system.
  static FileDeletion system();
};

// What a successful delete did: moved into the Trash (with its entry when the Trash kept one)
// or removed for good.
struct DeleteOutcome {
  bool permanent = false;
  std::optional<rk::platform::TrashEntry> entry;
};

// A delete the file system refused while a video's reader still held the file: tried again.
struct PendingDelete {
  std::filesystem::path path;
  std::chrono::steady_clock::time_point due;
  std::uint64_t item = 0;  // the item's index when the delete was first tried
  std::uint32_t attempts_left = 6;
  bool permanent = false;
};

// A deleted file still on screen, taken out of the list when due.
struct PendingRemoval {
  std::chrono::steady_clock::time_point due;
  std::filesystem::path path;
  std::uint64_t item = 0;  // where it was; the path decides when the list moved meanwhile
};

// The file the Confirm Delete dialog asks about, named when it was asked.
struct DeleteConfirmation {
  std::uint64_t item = 0;
  std::filesystem::path path;
};

}  // namespace rk::app
