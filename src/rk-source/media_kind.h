#pragma once
// The video container kind of a file extension. Every filter that decides whether a file or an
// archive member is an item asks this beside the supported image extensions.

#include <cstdint>
#include <optional>
#include <string_view>

namespace rk::source {

enum class MediaKind : std::uint8_t {
  Mp4 = 0,        // mp4, m4v
  QuickTime = 1,  // mov, qt
  Mkv = 2,        // mkv
  WebM = 3,       // webm
  Avi = 4,        // avi
  Wmv = 5,        // wmv, asf
  Mpeg = 6,       // mpeg, mpg
  Avchd = 7,      // m2ts, mts
  ThreeGp = 8,    // 3gp, 3g2
};

// The raw value that stands for "not a video" where a MediaKind is stored as a byte.
inline constexpr std::uint8_t kNoMediaKind = 255;

// The kind of an extension (without the dot), compared whole after lower-casing A-Z; none for
// every other extension and the empty one.
std::optional<MediaKind> media_kind_from_ext(std::string_view ext);

// "MP4", "QuickTime", "MKV", "WebM", "AVI", "WMV", "MPEG", "AVCHD", "3GP".
std::string_view media_kind_label(MediaKind kind);

}  // namespace rk::source
