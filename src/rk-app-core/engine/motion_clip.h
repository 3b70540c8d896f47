#pragma once
// Live Photos: the motion clip beside a still, found by name (IMG_1.HEIC -> IMG_1.mov). Reads
// file-system metadata; callable from any thread.

#include <filesystem>
#include <optional>

namespace rk::app {

// The first of stem.mov, stem.MOV, stem.qt, stem.QT beside the still that is a file (a folder
// of that name does not count); none without a parent folder or file name.
std::optional<std::filesystem::path> find_motion_clip(const std::filesystem::path& still);

}  // namespace rk::app
