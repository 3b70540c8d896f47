#pragma once
// The benchmark's folders, made once and kept (a stamp file tells a finished folder of the same
// make from a stale one):
// - 24-megapixel JPEGs (6000 x 4000, quality 92): a few photograph-like base pictures, every
//   file carrying its own number in a marker band across its top (see picture_marker.h), so each
//   file is its own item with its own decode and the window tells which file it shows;
// - a mixed folder of PNG, WebP, AVIF, HEIC and JPEG XL pictures (3000 x 2000), the formats in
//   turn by name, made with the encoders of the machine.
// Encoding runs on several threads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace rk::bench {

inline constexpr int kBasePictures = 4;  // file n shows base picture n % kBasePictures

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Base picture `base` at width x height: smooth colour fields, grain, hard edges and fine lines.
RgbPicture base_picture(int base, int width, int height);

struct FolderMade {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;  // in name order, file n carrying number n
  int width = 0, height = 0;                 // of every picture
  std::vector<std::string> notes;            // formats left out, with the reason
};

std::expected<FolderMade, std::string> make_jpeg_folder(const std::filesystem::path& folder,
                                                        int count, int threads);
std::expected<FolderMade, std::string> make_mixed_folder(const std::filesystem::path& folder,
                                                         int count, int threads);

bool write_png(const std::filesystem::path& path, const RgbPicture& picture);

// One JPEG of the folder's make, for the decode limits: the bytes of file 0.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace rk::bench
