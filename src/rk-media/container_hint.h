#pragma once
// What a file's name says about its container. An in-memory source has no path for FFmpeg to
// look at, so its name stands in: FFmpeg probes with it as the URL, and when probing fails the
// open is tried once more with the demuxer the name's MIME type stands for. Pure functions.

#include <optional>
#include <string_view>

namespace rk::media {

// The MIME type of the name's extension (the text after its last '.', ASCII case-insensitive):
// mp4 / m4v "video/mp4", mov / qt "video/quicktime", mkv "video/x-matroska", webm "video/webm",
// avi "video/avi", wmv "video/x-ms-wmv", asf "video/x-ms-asf", mpg / mpeg "video/mpeg",
// mts / m2ts "video/mp2t", 3gp "video/3gpp", 3g2 "video/3gpp2"; none for any other name.
std::optional<std::string_view> mime_for_extension(std::string_view name);

// The FFmpeg demuxer that reads a MIME type of the table above; none for others.
std::optional<std::string_view> demuxer_for_mime(std::string_view mime);

}  // namespace rk::media
