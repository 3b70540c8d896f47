/*
 * Formats a media location as debug text, quoting paths after lossy conversion and entry names
 * directly.
 */
#include "rk-source/media_location.h"

#include "rk-source/debug_text.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

std::string media_location_debug(const MediaLocation& location) {
  if (const auto* path = std::get_if<std::filesystem::path>(&location)) {
    return "Path(" + quoted_debug(lossy_path_text(*path)) + ")";
  }
  // With the path alternative ruled out, only an archive entry can be held.
  const auto& entry = std::get<ArchiveEntryLocation>(location);
  return "ArchiveEntry { archive: " + quoted_debug(lossy_path_text(entry.archive)) +
         ", entry: " + quoted_debug(entry.entry) + " }";
}

}  // namespace rk::source
