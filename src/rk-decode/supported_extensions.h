#pragma once
// The still-image formats the viewer decodes, by file extension. Used by folder listing and
// scanning and by every archive reader to decide which members are images. An AVIF image
// sequence (".avifs") is listed as an AVIF still is, and plays.

#include <array>
#include <string_view>

namespace rk::decode {

inline constexpr std::array<std::string_view, 43> kSupportedImageExtensions = {
    "jpg",  "jpeg", "jpe", "jfif", "png", "gif",  "bmp",   "dib",  "ico",  "tif", "tiff",
    "webp", "tga",  "qoi", "pnm",  "pbm", "pgm",  "ppm",   "pam",  "hdr",  "exr", "ff",
    "dds",  "jxl",  "svg", "svgz", "psd", "arw",  "nef",   "cr2",  "cr3",  "dng", "raf",
    "rw2",  "orf",  "srw", "pef",  "raw", "avif", "avifs", "heic", "heif", "hif",
};

// True when ext (without the dot, any ASCII case) is one of the supported image extensions.
bool is_supported_image_extension(std::string_view ext);

}  // namespace rk::decode
