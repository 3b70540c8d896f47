#pragma once
// Where the file and folder choosers start: the preferred folder from the settings, else the
// folder of the archive being viewed, else the listed folder, the folder the items came from or
// the last folder opened, else the user's Pictures folder.
//
// dialog_start_folder is pure; pictures_folder reads the environment and the file system.

#include <filesystem>
#include <optional>

namespace rk::app {

// The first rule that applies: picker_dir; while an archive is open, its folder (or pictures
// when the archive path has none, the other folders not consulted); scan_root; source_folder;
// last_folder; pictures. Empty values never count.
std::filesystem::path dialog_start_folder(const std::optional<std::filesystem::path>& picker_dir,
                                          const std::optional<std::filesystem::path>& archive_path,
                                          const std::optional<std::filesystem::path>& scan_root,
                                          const std::filesystem::path& source_folder,
                                          const std::optional<std::filesystem::path>& last_folder,
                                          const std::filesystem::path& pictures);

// The user's Pictures folder when it exists, else the home folder when it exists, else the
// working folder, else ".".
std::filesystem::path pictures_folder();

}  // namespace rk::app
