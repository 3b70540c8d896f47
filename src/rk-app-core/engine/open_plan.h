#pragma once
// What to open for a classified open request (launch paths, dropped or picked paths, paths
// forwarded by a second instance, folder navigation): a folder to list with the file to show
// first, an explicit list of paths, or an archive. Reads no more than the type of a lone file.

#include <filesystem>
#include <variant>
#include <vector>

#include "rk-source/opened_source.h"

namespace rk::app {

namespace launch {
struct Nothing {};
struct Files {
  std::vector<std::filesystem::path> paths;
};
struct Folder {
  std::filesystem::path path;
};
struct Archive {
  std::filesystem::path path;
};
}  // namespace launch

// The classification of the paths of an open request.
using LaunchTarget = std::variant<launch::Nothing, launch::Files, launch::Folder, launch::Archive>;

// One file with a parent folder lists that folder with the file in focus, when the listing
// would hold it (named_files.h: a picture, video or archive by its name, and no FIFO, socket or
// device); a file it would not hold is opened by itself, to say why it is not shown. A folder
// lists itself; any other list of files is opened as given. Consumes the target's paths. The
// plan's recursion (a file's folder flat, a folder recursively) is only a default: the launch
// lists as the command line or the settings say, and the core lists every later folder as the
// settings say.
rk::source::OpenPlan plan_open_request(LaunchTarget target);

}  // namespace rk::app
