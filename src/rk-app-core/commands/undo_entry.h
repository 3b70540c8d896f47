#pragma once
// UndoEntry: one change to a file on disk that the undo action takes back: a file moved to the
// Trash (restored from its entry) or a rotation saved into a JPEG file (its old orientation
// written back). The core keeps them newest last; a new item list from another folder forgets
// them all.
//
// Plain values, main thread only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "rk-platform/trash.h"

namespace rk::app {

struct RestoreFromTrash {
  std::filesystem::path path;  // where the file was before the delete
  std::string name;            // shown to the user
  rk::platform::TrashEntry entry;
  std::uint64_t item = 0;  // its index in the list it was deleted from
};

struct RevertRotation {
  std::filesystem::path path;
  std::uint8_t orientation = 1;  // the EXIF orientation before the save
};

using UndoEntry = std::variant<RestoreFromTrash, RevertRotation>;

// The name a file is shown by: its last path component as text, or the whole path without one.
std::string file_display_name(const std::filesystem::path& path);

// The Edit menu's label for undoing the entry: "Undo Delete {}" or "Undo Rotate {}" with the
// file's name shortened for the menu.
std::string undo_menu_label(const UndoEntry& entry);

// At most 32 characters stay whole; a longer text keeps its first 23 and last 8 around "…".
std::string shorten_for_menu(std::string_view text);

}  // namespace rk::app
