/*
 * Maps file extensions to video container kinds, and kinds to their display labels, using two
 * constant tables.
 */
#include "rk-source/media_kind.h"

#include <array>
#include <utility>

namespace rk::source {

namespace {

constexpr std::array<std::pair<std::string_view, MediaKind>, 15> kExtensions = {{
    {"mp4", MediaKind::Mp4},
    {"m4v", MediaKind::Mp4},
    {"mov", MediaKind::QuickTime},
    {"qt", MediaKind::QuickTime},
    {"mkv", MediaKind::Mkv},
    {"webm", MediaKind::WebM},
    {"avi", MediaKind::Avi},
    {"wmv", MediaKind::Wmv},
    {"asf", MediaKind::Wmv},
    {"mpeg", MediaKind::Mpeg},
    {"mpg", MediaKind::Mpeg},
    {"m2ts", MediaKind::Avchd},
    {"mts", MediaKind::Avchd},
    {"3gp", MediaKind::ThreeGp},
    {"3g2", MediaKind::ThreeGp},
}};

// Indexed by the enum's numeric value, so the order must follow MediaKind: Mkv is 2 and finds
// "MKV".
constexpr std::array<std::string_view, 9> kLabels = {
    "MP4", "QuickTime", "MKV", "WebM", "AVI", "WMV", "MPEG", "AVCHD", "3GP",
};

}  // namespace

std::optional<MediaKind> media_kind_from_ext(std::string_view ext) {
  // Keeps the copy below within its four bytes. A longer table entry would need both this limit
  // and the buffer raised.
  if (ext.size() < 2 || ext.size() > 4) return std::nullopt;
  char lower[4];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    // Only ASCII capitals change: 'M' is 77 and becomes 109, 'm'.
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  const std::string_view key(lower, ext.size());
  for (const auto& [name, kind] : kExtensions) {
    if (name == key) return kind;
  }
  return std::nullopt;
}

std::string_view media_kind_label(MediaKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // A value outside the table, such as kNoMediaKind cast to the enum, gives an empty label.
  return i < kLabels.size() ? kLabels[i] : std::string_view{};
}

}  // namespace rk::source
