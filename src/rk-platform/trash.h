#pragma once
// The desktop's Trash (the freedesktop.org Trash specification): files deleted by the user are
// moved into a trash folder on their own volume, with an info file that records where they came
// from and when, so that they can be put back.
//
//   Trash trash = Trash::for_this_user();
//   auto entry = trash.move_to_trash("/photos/a.jpg");      // the entry of the moved file
//   auto found = trash.find_entry("/photos/a.jpg");          // the newest entry from that path
//   trash.restore(*entry);                                   // never replaces an existing file
//
// Trash folders: the home trash $XDG_DATA_HOME/Trash (~/.local/share/Trash by default) for files
// on the home trash's volume; on any other volume $topdir/.Trash/$uid when the administrator's
// $topdir/.Trash exists (a real folder with the sticky bit), else $topdir/.Trash-$uid, created
// 0700 and used only when it is a real folder of this user's. Each holds files/ (the trashed
// files under their trash names) and info/ (NAME.trashinfo: "[Trash Info]", Path= the original
// path, percent-encoded (file_uri.h), relative to $topdir on other volumes, and DeletionDate= local
// time as YYYY-MM-DDThh:mm:ss). A file is never copied between volumes: a volume without a usable
// trash refuses, and the caller may offer a permanent delete instead.
//
// The info file is created exclusively before the file moves, so two deletions never share an
// entry, and is removed again when the move fails. Main thread (the calls are synchronous file
// operations); a Trash is a value and keeps no state between calls.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io_error.h"

namespace rk::platform {

struct TrashEntry {
  std::filesystem::path trash_folder;   // the trash folder holding it (with files/ and info/)
  std::string name;                     // its name in files/; info/NAME.trashinfo describes it
  std::filesystem::path original_path;  // where it was, absolute
  std::int64_t deletion_time = 0;       // seconds since the Unix epoch (DeletionDate, local time)

  std::filesystem::path file_name() const { return original_path.filename(); }
  std::filesystem::path original_folder() const { return original_path.parent_path(); }
  std::filesystem::path trashed_file() const { return trash_folder / "files" / name; }
  std::filesystem::path info_file() const;

  bool operator==(const TrashEntry&) const = default;
};

class Trash {
 public:
  // The home trash of this user: $XDG_DATA_HOME/Trash, with ~/.local/share as the base when
  // XDG_DATA_HOME is unset, empty or not absolute.
  static Trash for_this_user();
  explicit Trash(std::filesystem::path home_trash) : home_trash_(std::move(home_trash)) {}

  const std::filesystem::path& home_trash() const { return home_trash_; }

  // Moves the file (or a link, never its target) into the trash of its volume and returns its
  // entry. NotFound when it does not exist; Unsupported when its volume has no usable trash (with
  // the system's code of what stood in the way); PermissionDenied when the file may not be moved.
  std::expected<TrashEntry, IoError> move_to_trash(const std::filesystem::path& path) const;

  // The entries of one trash folder, unreadable or damaged info files left out.
  std::vector<TrashEntry> entries_in(const std::filesystem::path& trash_folder) const;

  // The newest entry whose original path is exactly this one (Linux names are case-sensitive),
  // looked up in the home trash and the trash folders of the path's volume; the later info file
  // wins a tie within one second.
  std::optional<TrashEntry> find_entry(const std::filesystem::path& original_path) const;

  // Puts the file back where it was (recreating missing folders) and removes its info file.
  // AlreadyExists when something is at the original path now: nothing is replaced. NotFound when
  // the trashed file is gone (emptied from the trash).
  std::expected<void, IoError> restore(const TrashEntry& entry) const;

 private:
  std::filesystem::path home_trash_;
};

// Why move_to_trash refused a file, in a sentence for the person who asked to delete it (the
// question whether to delete it for good shows it): "The Trash can't be used on this drive
// (Not a directory).", "No permission to move it to the Trash (Permission denied)." or, for any
// other failure, "It can't be moved to the Trash (No space left on device).", each with the
// system's words for the error.
std::string trash_refusal_reason(const IoError& error);

// Removes the file from disk at once (no trash); a folder is refused.
std::expected<void, IoError> delete_permanently(const std::filesystem::path& path);

}  // namespace rk::platform
