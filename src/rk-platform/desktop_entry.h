#pragma once
// The viewer's place in the desktop: an XDG desktop entry (LumoraViewer.desktop) that lists the
// file types it opens, so that file managers offer "Open with Lumora Viewer", and its icon.
//
//   DesktopEntrySpec spec{executable, extensions};
//   register_desktop_entry(spec, *desktop_folders());    // install / update hook
//   unregister_desktop_entry(*desktop_folders());        // uninstall hook
//   set_default_viewer(spec, *desktop_folders());        // "Set default...": xdg-mime default
//
// The entry lists the file types alone, never folders (inode/directory): a folder the desktop
// opens (xdg-open, "Show in file manager"'s fallback among them) stays with its file manager.
//
// Files: $XDG_DATA_HOME/applications/LumoraViewer.desktop and
// $XDG_DATA_HOME/icons/hicolor/scalable/apps/LumoraViewer.svg (~/.local/share when
// XDG_DATA_HOME is unset, empty or not absolute). Each is written to a temporary name and moved
// into place, so a reader never sees half a file; registering again writes the same bytes.
// Registering also takes back the claim on folders that an older viewer's entry and its "Set
// default…" left behind: this entry's name under inode/directory in the defaults and added
// associations of $XDG_CONFIG_HOME/mimeapps.list and in applications/mimeinfo.cache (the cache
// update-desktop-database made of the older entry). Unregistering removes those two files and
// this entry's name from all of mimeapps.list's defaults and added associations and from
// mimeinfo.cache, and nothing of other programs.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "io_error.h"

namespace rk::platform {

inline constexpr const char* kDesktopEntryName = "LumoraViewer.desktop";
// The MIME type of folders, which the entry never lists.
inline constexpr const char* kFolderMimeType = "inode/directory";

struct DesktopEntrySpec {
  std::filesystem::path executable;     // the viewer, absolute
  std::vector<std::string> extensions;  // ".jpg", ".mkv", ... (with the dot, any case)
};

struct DesktopFolders {
  std::filesystem::path data_home;    // $XDG_DATA_HOME
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME
};

// The user's folders by the XDG base directory rules; fails when neither the variables nor HOME
// give them.
std::expected<DesktopFolders, IoError> desktop_folders();

// The MIME type of an extension the viewer registers (".JPG" and ".jpg" alike); empty for an
// extension it has none for.
std::string mime_type_of_extension(std::string_view extension);

// The MIME types of spec's extensions, in their order, each once: the entry's MimeType list.
std::vector<std::string> file_mime_types(const DesktopEntrySpec& spec);

// The entry's text. The executable's path must be valid UTF-8 (InvalidData otherwise).
std::expected<std::string, IoError> desktop_entry_text(const DesktopEntrySpec& spec);

// The entry's file and its icon's file in folders.
std::filesystem::path desktop_entry_file(const DesktopFolders& folders);
std::filesystem::path desktop_icon_file(const DesktopFolders& folders);

// Fails when a file cannot be written; an entry written before a list that could not be
// rewritten stays.
std::expected<void, IoError> register_desktop_entry(const DesktopEntrySpec& spec,
                                                    const DesktopFolders& folders);

// What unregister_desktop_entry removed.
struct DesktopEntryRemoval {
  bool entry = false;              // desktop_entry_file
  bool icon = false;               // desktop_icon_file
  std::size_t associations = 0;    // MIME types of mimeapps.list that named the entry
  std::filesystem::path mimeapps;  // $XDG_CONFIG_HOME/mimeapps.list
};
// Best effort: every step is tried, failures are ignored.
DesktopEntryRemoval unregister_desktop_entry(const DesktopFolders& folders);

// Makes the viewer the default for spec's file types (file_mime_types) through
// xdg-mime, which writes mimeapps.list; the types it was made the default for. A failure of
// xdg-mime is told by the first line it wrote on its error output, else by its exit status.
std::expected<std::vector<std::string>, IoError> set_default_viewer(const DesktopEntrySpec& spec,
                                                                    const DesktopFolders& folders);

}  // namespace rk::platform
