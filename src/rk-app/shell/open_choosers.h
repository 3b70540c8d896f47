#pragma once
// The open-file and open-folder choosers the core asks for (OpenFileDialog, OpenFolderDialog):
// the App's FileChooser is shown from the start folder, and what the user picked is opened
// through open_paths. A cancelled chooser opens nothing; a chooser that cannot be shown says why
// in the Message dialog and on the console.
//
// Main thread; the chooser is modal and blocks until it closes.

#include <filesystem>
#include <vector>

#include "rk-platform/file_chooser.h"

namespace rk::app {

struct App;

void run_open_file_chooser(App& app, const std::filesystem::path& start_folder);
void run_open_folder_chooser(App& app, const std::filesystem::path& start_folder);

// The open-file chooser's filters: "Images, videos & archives", then "All files".
std::vector<platform::FileFilter> open_file_filters();

}  // namespace rk::app
