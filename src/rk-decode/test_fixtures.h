#pragma once
// Test-only helpers of rk-decode's tests: patterns, files made by real encoders (TurboJPEG,
// ImageMagick's convert) in a temporary folder, and pixel comparisons.

#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rk-decode/decoded_image.h"

namespace rk::decode::testing {

// A per-process scratch folder, removed at exit.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("rk-decode-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("rk-decode-tests-" + std::to_string(::getpid())),
                                  ec);
    });
    return d;
  }();
  return dir;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A smooth colour pattern with a distinct corner marker, RGBA8, opaque.
inline std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.03));
      p[3] = 255;
    }
  }
  return px;
}

// TurboJPEG encode of RGBA pixels with the given subsampling (TJSAMP_*), or grey.
inline std::vector<std::uint8_t> turbo_jpeg(const std::vector<std::uint8_t>& rgba, int w, int h,
                                            int subsampling, int quality = 90, int flags = 0) {
  tjhandle t = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(t, rgba.data(), w, 0, h, TJPF_RGBA, &out, &size, subsampling, quality, flags);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(t);
  return bytes;
}

// Runs ImageMagick's convert with the arguments; the output file's bytes (empty on failure).
inline std::vector<std::uint8_t> magick(const std::string& args, const std::string& out_name) {
  const auto out = scratch_dir() / out_name;
  const std::string cmd = "convert " + args + " '" + out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_bytes(out);
}

// The mean absolute difference of two equally sized RGBA8 buffers, per channel value.
inline double mean_abs_diff(const std::vector<std::uint8_t>& a,
                            const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size());
}

inline const std::uint8_t* pixel_at(const DecodedImage& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

}  // namespace rk::decode::testing
