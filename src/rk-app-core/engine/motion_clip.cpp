#include "rk-app-core/engine/motion_clip.h"

#include <system_error>

namespace rk::app {

std::optional<std::filesystem::path> find_motion_clip(const std::filesystem::path& still) {
  const auto parent = still.parent_path();
  const auto name = still.filename();
  if (parent.empty() || name.empty() || name == "." || name == "..") return std::nullopt;
  // Only the still's own extension goes: IMG_1.edited.HEIC pairs with IMG_1.edited.mov, as the
  // listing pairs them when it hides the clip. A name whose only dot is its first character is
  // its own stem.
  const auto stem = parent / still.stem();
  for (const char* extension : {".mov", ".MOV", ".qt", ".QT"}) {
    auto candidate = stem;
    candidate += extension;
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::status(candidate, error))) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace rk::app
