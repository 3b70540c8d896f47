#pragma once
// Test-only: AVIF image sequences (brand "avis") made by avifenc at test time: five 64 x 48
// frames of different gradients, 100 ms each, with an alpha track (from PNG frames of
// half-transparent pixels) or without one (from a Y4M of the same frames, which has no alpha);
// and the frames as avifdec, the reference decoder, gives them. Debian's avifenc also lists
// the still-image brands "avif" and "mif1"; newer libavif encoders and phones write animations
// that list only the sequence brands ("avis", "msf1", "miaf", ...), which libheif refuses
// ("File does not include any supported brands"): AnimationOnly turns the first into the second
// by renaming those two brands in the ftyp box in place.

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rk-decode/test_fixtures.h"

namespace rk::decode::testing {

enum class SequenceBrands { AsAvifencWrites, AnimationOnly };

struct AvifSequence {
  std::filesystem::path file;
  // avifdec's frames, RGBA8 of 64 x 48 each, in display order.
  std::vector<std::vector<std::uint8_t>> frames;
};

inline constexpr std::uint32_t kAvifSequenceWidth = 64;
inline constexpr std::uint32_t kAvifSequenceHeight = 48;
inline constexpr int kAvifSequenceFrames = 5;

// The sequence `name`.avifs in dir; none when a tool failed.
inline std::optional<AvifSequence> avif_sequence(
    const std::filesystem::path& dir, const std::string& name, bool alpha,
    SequenceBrands brands = SequenceBrands::AnimationOnly) {
  static constexpr const char* kGradients[kAvifSequenceFrames] = {
      "red-blue", "lime-red", "blue-yellow", "white-black", "orange-navy"};
  const std::string at = "cd '" + dir.string() + "' && ";
  std::string frames;
  for (int i = 0; i < kAvifSequenceFrames; ++i) {
    const std::string png = fmt::format("{}-{}.png", name, i);
    const std::string transparency =
        alpha ? "-alpha set -channel A -evaluate set 50% +channel" : "";
    const std::string make = fmt::format("convert -size {}x{} gradient:{} {} -depth 8 {}:{}",
                                         kAvifSequenceWidth, kAvifSequenceHeight, kGradients[i],
                                         transparency, alpha ? "PNG32" : "PNG24", png);
    if (std::system((at + make + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
    frames += " " + png;
  }
  const std::string file = name + ".avifs";
  // avifenc gives PNG frames an alpha track even when they are opaque; a Y4M has none.
  const std::string encode =
      alpha ? fmt::format("avifenc -s 10 --fps 10{} {}", frames, file)
            : fmt::format(
                  "ffmpeg -nostdin -loglevel error -y -framerate 10 -i {0}-%d.png -pix_fmt yuv444p "
                  "{0}.y4m && avifenc -s 10 {0}.y4m {1}",
                  name, file);
  if (std::system((at + encode + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  AvifSequence sequence{dir / file, {}};
  for (int i = 0; i < kAvifSequenceFrames; ++i) {
    const std::string ref = fmt::format("{}-ref-{}.png", name, i);
    const std::string decode = fmt::format("avifdec --index {} {} {}", i, file, ref);
    if (std::system((at + decode + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
    const std::vector<std::uint8_t> png = read_bytes(dir / ref);
    int w = 0, h = 0, n = 0;
    stbi_uc* rgba = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
    if (!rgba) return std::nullopt;
    sequence.frames.emplace_back(rgba, rgba + std::size_t(w) * h * 4);
    stbi_image_free(rgba);
    if (w != int(kAvifSequenceWidth) || h != int(kAvifSequenceHeight)) return std::nullopt;
  }
  if (brands == SequenceBrands::AnimationOnly) {
    std::vector<std::uint8_t> bytes = read_bytes(sequence.file);
    if (bytes.size() < 16 || std::memcmp(&bytes[4], "ftyp", 4) != 0) return std::nullopt;
    const std::size_t box =
        std::min<std::size_t>(bytes.size(), (std::size_t{bytes[0]} << 24) | (bytes[1] << 16) |
                                                (bytes[2] << 8) | bytes[3]);
    for (std::size_t pos = 16; pos + 4 <= box; pos += 4) {
      if (std::memcmp(&bytes[pos], "avif", 4) == 0) std::memcpy(&bytes[pos], "avis", 4);
      if (std::memcmp(&bytes[pos], "mif1", 4) == 0) std::memcpy(&bytes[pos], "msf1", 4);
    }
    write_bytes(sequence.file, bytes);
  }
  return sequence;
}

// The mean absolute difference of the colour channels of two equally sized RGBA8 buffers (their
// alpha left out: the sequence decode shows a sequence's frames opaque).
inline double mean_rgb_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 != 3) sum += std::abs(int(a[i]) - int(b[i]));
  }
  return sum / static_cast<double>(a.size() / 4 * 3);
}

}  // namespace rk::decode::testing
