#pragma once
// Test-only helpers of the HEIF / AVIF, system-imaging, JPEG XL, PSD, SVG and RAW tests: files
// made by the real encoders (heif-enc, avifenc, cjxl, ImageMagick's convert) in the scratch
// folder of test_fixtures.h, and half-float pixel reads.

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk-decode/test_fixtures.h"
#include "rk-decode/thumbnail.h"

namespace rk::decode::testing {

inline std::string scratch_path(const std::string& name) { return (scratch_dir() / name).string(); }

// Runs a shell command in which {dir} stands for the scratch folder and {out} for the file
// `out_name` in it; the output file's bytes, empty when the command fails.
inline std::vector<std::uint8_t> tool(const std::string& command, const std::string& out_name) {
  const std::string out = scratch_path(out_name);
  const std::string line =
      fmt::format(fmt::runtime(command + " >/dev/null 2>&1"),
                  fmt::arg("dir", scratch_dir().string()), fmt::arg("out", "'" + out + "'"));
  if (std::system(line.c_str()) != 0) return {};
  return read_bytes(out);
}

// One half-float channel of an Rgba16F image, as a float.
inline float half_at(const DecodedImage& img, std::uint32_t x, std::uint32_t y, int channel) {
  std::uint16_t h;
  std::memcpy(&h, &img.pixels[((static_cast<std::size_t>(y) * img.width + x) * 4 + channel) * 2],
              2);
  return half_to_float(h);
}

}  // namespace rk::decode::testing
