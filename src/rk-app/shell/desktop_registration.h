#pragma once
// The viewer's place in the desktop, answered to the installer's hook arguments before anything
// else runs: installing or updating writes the desktop entry (with the MIME types of every file
// type the viewer opens, never folders) and its icon under $XDG_DATA_HOME, and takes back an
// older viewer's claim on folders; uninstalling removes them and the entry's file associations,
// and nothing of other programs. Each hook says on stdout what it did.
//
//   if (auto hook = find_desktop_hook(args)) return run_desktop_hook(*hook);
//
// A registration that fails says so on stderr and ends with exit code 1, leaving no file half
// written; registering again writes the same files. Main thread, at start-up.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rk-platform/desktop_entry.h"

namespace rk::app {

enum class DesktopHook { Install, Updated, Obsolete, Uninstall };

inline constexpr std::string_view kHookInstall = "--hook-install";
inline constexpr std::string_view kHookUpdated = "--hook-updated";
inline constexpr std::string_view kHookObsolete = "--hook-obsolete";
inline constexpr std::string_view kHookUninstall = "--hook-uninstall";

// The viewer's file types in three groups, each extension with its leading dot.
struct FileTypeGroup {
  std::string_view name;   // "Image", "Archive", "Video"
  std::string_view files;  // the group's files in a sentence: "images", "archives", "videos"
  std::vector<std::string_view> extensions;
};
const std::vector<FileTypeGroup>& file_type_groups();

// The hook that the arguments after the program path ask for: the first argument, spelt exactly
// as a hook argument (what follows it is the installer's and ignored). A hook word anywhere else,
// in other letters or after "--" is no hook: it is the command line's to read (a file of that
// name, or an unknown option), so that no file name removes the viewer from the desktop.
std::optional<DesktopHook> find_desktop_hook(std::span<const std::string> args);

// The desktop entry of the running program for every extension of file_type_groups.
platform::DesktopEntrySpec viewer_desktop_entry();

// What "Set default…" did: the `files` of each group the viewer became the default for, in the
// order of file_type_groups, or why it could not, in the system's words.
using DefaultViewerResult = std::expected<std::vector<std::string_view>, std::string>;

// The settings window's "Set default…": writes the desktop entry (again) and makes it the
// default for the viewer's file types through xdg-mime; never for folders, which stay with the
// file manager. An entry that cannot be written leaves the defaults alone.
DefaultViewerResult make_viewer_default();

// The main window's toast of it: "Default viewer for images, archives and videos", or
// "Set default failed: " and why.
std::string default_viewer_toast(const DefaultViewerResult& result);

// Carries the hook out; the process's exit code: 0, or 1 for a registration that failed.
int run_desktop_hook(DesktopHook hook);

}  // namespace rk::app
