#pragma once
// Showing a file in the desktop's file manager.
//
//   auto shown = reveal_in_file_manager("/photos/a.jpg");
//
// First the file manager's own D-Bus interface, org.freedesktop.FileManager1.ShowItems on the
// session bus, which opens the folder with the file selected (Nautilus, Dolphin, Nemo, Caja,
// Thunar and others serve it); when nothing answers there, the folder itself is opened with
// xdg-open (the file is then not selected), unless the desktop entry xdg-open would start for a
// folder (xdg-mime query default inode/directory) is the viewer's own: the folder would then
// open in the viewer, not in a file manager, and the reveal fails instead. The path is handed
// over as a file:// URI or as one program argument, never through a shell.
//
// Any thread; it blocks for as long as the file manager takes to answer, at most the call
// timeout, so callers with a window to serve call it on a worker. A raised stop flag cuts that
// wait short within 50 ms; nothing is opened then.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_entry.h"
#include "io_error.h"
#include "job_threads.h"

namespace rk::platform {

struct RevealOptions {
  std::string bus_address;  // empty: the user's session bus
  std::chrono::milliseconds call_timeout{5000};
  // The program that opens the folder when no file manager answers on the bus; the folder is
  // appended as its last argument.
  std::vector<std::string> folder_opener = {"xdg-open"};
  // Prints the desktop entry the opener starts for a folder. When it cannot be asked, the opener
  // is run all the same.
  std::vector<std::string> folder_handler_query = {"xdg-mime", "query", "default",
                                                   kFolderMimeType};
};

enum class RevealRoute {
  FileManager,   // ShowItems answered: the file is selected
  FolderOpened,  // the folder was handed to the opener
};

// Fails when neither route worked (the error is the opener's, or why it was not run), or when
// stopped while the file manager had not answered ("ShowItems: cancelled").
std::expected<RevealRoute, IoError> reveal_in_file_manager(
    const std::filesystem::path& file, const RevealOptions& options = {},
    const std::atomic<bool>& stop = kNeverStopped);

}  // namespace rk::platform
