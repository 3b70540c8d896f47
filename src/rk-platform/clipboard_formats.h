#pragma once
// The byte forms of a copied picture and file that the clipboard hands to other programs. The
// copied picture is always opaque: the source alpha is dropped.
//
//   dibv5_block(w, h, rgba)   BITMAPV5HEADER (124 bytes, sRGB) + rows bottom-up, B G R 255
//   bmp_file(w, h, rgba)      "BM" file header (14 bytes) + the DIBV5 block: image/bmp
//   png_file(w, h, rgba)      8-bit RGB PNG: image/png
//   uri_list(path)            "file:///..." CR LF: text/uri-list
//   gnome_copied_files(path)  "copy" LF "file:///...": x-special/gnome-copied-files
//
// rgba holds width x height x 4 bytes, rows top to bottom (the caller guarantees the length).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace rk::platform {

std::vector<std::uint8_t> dibv5_block(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> rgba);
std::vector<std::uint8_t> bmp_file(std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> rgba);
// Fails only when libpng does ("png: ...").
std::expected<std::vector<std::uint8_t>, std::string> png_file(std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::span<const std::uint8_t> rgba);
std::string uri_list(const std::filesystem::path& file);
std::string gnome_copied_files(const std::filesystem::path& file);

}  // namespace rk::platform
