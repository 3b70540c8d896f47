#pragma once
// The desktop's modal file and folder choosers: the XDG desktop portal's FileChooser over D-Bus
// when a portal answers, else zenity's file selection. Behind the FileChooser interface, so the
// shell's tests put a scripted chooser in its place.
//
//   auto chooser = desktop_file_chooser();
//   auto picked = chooser->choose({.folder = false, .start_folder = start, .filters = filters});
//   if (!picked) show(picked.error().message());      // no chooser at all, or it failed
//   else if (picked->empty()) ...                      // the user cancelled
//
// Main thread; blocks until the chooser closes. Nothing the user or a folder name holds ever
// reaches a shell: zenity gets its arguments as a list, the portal its options as D-Bus values.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io_error.h"

namespace rk::platform {

// A named set of glob patterns ("*.jpg"), offered in the order given.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

struct ChooserRequest {
  bool folder = false;  // a folder chooser; otherwise files, several at once
  std::filesystem::path start_folder;
  std::vector<FileFilter> filters;  // files only
};

// The chosen paths; empty when the user cancelled.
using ChooserResult = std::expected<std::vector<std::filesystem::path>, IoError>;

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual ChooserResult choose(const ChooserRequest& request) = 0;
};

struct DesktopChooserOptions {
  std::string bus_address;                       // empty: the user's session bus
  std::chrono::milliseconds call_timeout{5000};  // for the portal's call, not the user's choice
  std::string zenity = "zenity";                 // looked up in PATH
};

// The portal's chooser, else zenity's; NotFound with the user's text when neither exists.
std::unique_ptr<FileChooser> desktop_file_chooser(DesktopChooserOptions options = {});

// The two halves, for tests. The portal's answer is none when no portal serves the call (no
// bus, no portal, no FileChooser), so the caller may fall back.
std::optional<ChooserResult> portal_choose(const ChooserRequest& request,
                                           const DesktopChooserOptions& options);
ChooserResult zenity_choose(const ChooserRequest& request, const DesktopChooserOptions& options);

}  // namespace rk::platform
