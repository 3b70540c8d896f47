#include "rk-app-core/engine/motion_clip.h"

#include <system_error>

namespace rk::app {

std::optional<std::filesystem::path> find_motion_clip(const std::filesystem::path& still) {
  const auto parent = still.parent_path();
  const auto name = still.filename();
  if (parent.empty() || name.empty() || name == "." || name == "..") return std::nullopt;
  // A name whose only dot is its first character is its own stem.
  const auto stem = still.stem();
  for (const char* extension : {"mov", "MOV", "qt", "QT"}) {
    // The stem's own last extension is replaced too: a.b.heic looks for a.mov.
    auto candidate = (parent / stem).replace_extension(extension);
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::status(candidate, error))) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace rk::app
