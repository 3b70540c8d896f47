#pragma once
// Test-only: pictures for the text and description tests, made by the real tools (ImageMagick's
// convert, qrencode) in rk-decode's per-process scratch folder.

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rk-decode/test_fixtures.h"

namespace rk::app::testing {

using rk::decode::testing::magick;
using rk::decode::testing::read_bytes;
using rk::decode::testing::scratch_dir;

// A QR code PNG (6 px modules, 4 modules of margin) of the payload bytes, in 8-bit mode ("-8")
// or with Shift JIS text in kanji mode ("-k").
inline std::filesystem::path qr_png(const std::string& name, const std::string& payload,
                                    const char* mode = "-8") {
  const auto bin = scratch_dir() / (name + ".bin");
  const auto png = scratch_dir() / (name + ".png");
  { std::ofstream(bin, std::ios::binary) << payload; }
  const std::string command = fmt::format("qrencode {} -s 6 -m 4 -r '{}' -o '{}' 2>/dev/null", mode,
                                          bin.string(), png.string());
  return std::system(command.c_str()) == 0 ? png : std::filesystem::path();
}

// convert's rendering of the arguments as raw RGBA8 pixels.
inline std::vector<std::uint8_t> magick_rgba(const std::string& args) {
  const auto out = scratch_dir() / "picture.rgba";
  const std::string command =
      fmt::format("convert {} -depth 8 'rgba:{}' 2>/dev/null", args, out.string());
  if (std::system(command.c_str()) != 0) return {};
  return read_bytes(out);
}

}  // namespace rk::app::testing
