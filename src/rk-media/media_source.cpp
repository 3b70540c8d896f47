/*
 * Picks a source's message text by its variant alternative; with in-memory sources returned first,
 * std::get finds the path.
 */
#include "rk-media/media_source.h"

#include "rk-source/unicode_text.h"

namespace rk::media {

std::string media_source_name(const MediaSource& source) {
  if (const auto* memory = std::get_if<MediaInMemory>(&source)) return memory->name;
  return rk::source::lossy_path_text(std::get<std::filesystem::path>(source));
}

}  // namespace rk::media
