/*
 * Formats a track's data source as debug text; both stream kinds are tested first, so
 * std::get<Sidecar> is reached only for the remaining alternative.
 */
#include "rk-media/media_tracks.h"

#include <fmt/format.h>

namespace rk::media {

std::string metadata_source_debug(const MetadataSource& source) {
  if (const auto* ff = std::get_if<FfStream>(&source))
    return fmt::format("FfStream({})", ff->index);
  if (const auto* reader = std::get_if<ReaderStream>(&source)) {
    return fmt::format("ReaderStream({})", reader->index);
  }
  return fmt::format("Sidecar({})",
                     rk::source::media_location_debug(std::get<Sidecar>(source).location));
}

}  // namespace rk::media
