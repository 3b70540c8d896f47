#include <string>

#include "folder_picker.h"
#include "process.h"

namespace rk::platform {

std::optional<std::filesystem::path> pick_folder(
    const std::optional<std::filesystem::path>& start) {
  std::string chosen;
  ProgramLaunch launch{.argv = {"zenity", "--file-selection", "--directory"},
                       .environment = {},
                       .standard_output = &chosen};
  // A trailing separator makes zenity open the folder itself rather than select it in its parent.
  if (start && !start->empty()) launch.argv.push_back("--filename=" + start->string() + "/");
  const auto status = run_program(launch);
  if (!status || *status != 0) return std::nullopt;  // cancelled, or no zenity
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return std::nullopt;
  return std::filesystem::path(chosen);
}

}  // namespace rk::platform
