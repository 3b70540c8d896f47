#pragma once
// What a list of paths asks to open: nothing, files, one folder, or one archive. Used for the
// launch paths, dropped paths and paths chosen in the open dialogs; the result goes to
// plan_open_request. Reads the file system (whether a path is a folder); main thread.

#include <filesystem>
#include <vector>

#include "rk-app-core/engine/open_plan.h"

namespace rk::app {

// Empty paths are dropped. One path: a folder (or a symbolic link to one) is Folder, a name with
// an archive's extension is Archive. Otherwise the paths that are not folders, in order, are
// Files; when every path is a folder, the first one is the Folder. A path whose information
// cannot be read is not a folder.
LaunchTarget resolve_launch_paths(std::vector<std::filesystem::path> paths);

}  // namespace rk::app
