/*
 * Guesses a container from a file name in two table lookups: the extension gives a MIME type, and
 * the MIME type gives a demuxer name. Both tables hold views of literals, so the results outlive
 * the name passed in.
 */
#include "rk-media/container_hint.h"

#include <array>
#include <utility>

#include "rk-platform/utf8_text.h"

namespace rk::media {

namespace {

struct MimeRow {
  std::string_view extension;
  std::string_view mime;
};

constexpr std::array<MimeRow, 15> kMimeTable = {{
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"qt", "video/quicktime"},
    {"mkv", "video/x-matroska"},
    {"webm", "video/webm"},
    {"avi", "video/avi"},
    {"wmv", "video/x-ms-wmv"},
    {"asf", "video/x-ms-asf"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mts", "video/mp2t"},
    {"m2ts", "video/mp2t"},
    {"3gp", "video/3gpp"},
    {"3g2", "video/3gpp2"},
}};

struct DemuxerRow {
  std::string_view mime;
  std::string_view demuxer;
};

// Every MIME type in kMimeTable needs a row here, or its extensions end up without a demuxer.
constexpr std::array<DemuxerRow, 11> kDemuxerTable = {{
    {"video/mp4", "mov"},
    {"video/quicktime", "mov"},
    {"video/x-matroska", "matroska"},
    {"video/webm", "matroska"},
    {"video/avi", "avi"},
    {"video/x-ms-wmv", "asf"},
    {"video/x-ms-asf", "asf"},
    {"video/mpeg", "mpeg"},
    {"video/mp2t", "mpegts"},
    {"video/3gpp", "mov"},
    {"video/3gpp2", "mov"},
}};

}  // namespace

std::optional<std::string_view> mime_for_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name without a dot or ending in one has no extension; ".mp4" has one and counts as mp4.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  // The table is in lower case and the comparison is exact.
  const std::string extension = rk::platform::ascii_lower(name.substr(dot + 1));
  for (const auto& row : kMimeTable) {
    if (row.extension == extension) return row.mime;
  }
  return std::nullopt;
}

std::optional<std::string_view> demuxer_for_mime(std::string_view mime) {
  // Compares exactly, so a MIME type in capitals or with parameters finds nothing.
  for (const auto& row : kDemuxerTable) {
    if (row.mime == mime) return row.demuxer;
  }
  return std::nullopt;
}

}  // namespace rk::media
