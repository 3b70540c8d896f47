#pragma once
// Test-only: media files made by the real encoder (the ffmpeg command line) from its built-in
// test sources. A clip is made once and kept in a per-user folder under the system's temporary
// folder, in a folder named after a hash of its command line, so the many test processes CTest
// starts share it; a clip is written to a temporary name and renamed, so parallel makers never see
// half a file.

#include <fmt/format.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-media/media_source.h"

namespace rk::media::testing {

namespace fs = std::filesystem;

inline const fs::path& clip_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / fmt::format("rk-media-clips-{}", ::getuid());
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs `ffmpeg <inputs_and_options> <output>` once; the output's extension picks the container.
// None when the encoder fails (a codec this ffmpeg lacks).
inline std::optional<fs::path> make_clip(const std::string& name, const std::string& arguments) {
  const auto key = std::hash<std::string>{}(arguments + "|" + name);
  const fs::path folder = clip_dir() / fmt::format("{:016x}", key);
  const fs::path path = folder / name;
  if (fs::exists(path)) return path;
  fs::create_directories(folder);
  const fs::path partial = folder / fmt::format("{}.{}.part{}", path.stem().string(), ::getpid(),
                                                path.extension().string());
  const std::string command =
      fmt::format("ffmpeg -nostdin -hide_banner -loglevel error -y {} '{}' >/dev/null 2>&1",
                  arguments, partial.string());
  if (std::system(command.c_str()) != 0) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::nullopt;
  }
  fs::rename(partial, path);
  return path;
}

// A lavfi test picture of the size, rate and length.
inline std::string test_picture(int width, int height, int rate, double seconds) {
  return fmt::format("-f lavfi -i testsrc2=size={}x{}:rate={}:duration={}", width, height, rate,
                     seconds);
}

// A lavfi sine tone.
inline std::string test_tone(double seconds, int frequency = 440, int rate = 48'000) {
  return fmt::format("-f lavfi -i sine=frequency={}:sample_rate={}:duration={}", frequency, rate,
                     seconds);
}

// Quick H.264 settings for every clip that needs one.
inline const std::string kQuickH264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";

// The clip as an in-memory source with its file name.
inline MediaSource memory_copy(const fs::path& path) {
  return memory_source(read_bytes(path), path.filename().string());
}

// An HEVC MP4 whose sample entry carries a Dolby Vision configuration box (dvcC) of the profile,
// as a Dolby Vision encoder writes it; FFmpeg cannot tag one itself, so the box is put into the
// encoded file (its moov follows the media data, so no chunk offset moves). None when this
// ffmpeg has no HEVC encoder.
inline std::optional<fs::path> dolby_vision_clip(std::uint8_t profile) {
  const auto plain = make_clip("plain-hevc.mp4", test_picture(320, 240, 25, 1) +
                                                     " -c:v libx265 -preset ultrafast "
                                                     "-x265-params log-level=none -tag:v hvc1");
  if (!plain) return std::nullopt;
  const fs::path path = plain->parent_path() / fmt::format("dolby-vision-p{}.mp4", profile);
  if (fs::exists(path)) return path;
  std::vector<std::uint8_t> bytes = read_bytes(*plain);
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  // The box of `type` among the children in [begin, end): its offset.
  const auto child = [&](std::size_t begin, std::size_t end,
                         std::string_view type) -> std::optional<std::size_t> {
    for (std::size_t at = begin; at + 8 <= end && be32(at) >= 8; at += be32(at)) {
      if (std::string_view(reinterpret_cast<const char*>(&bytes[at + 4]), 4) == type) return at;
    }
    return std::nullopt;
  };
  // moov / trak / mdia / minf / stbl / stsd (8 bytes of version and count) / hvc1.
  std::vector<std::size_t> chain;
  std::size_t begin = 0, end = bytes.size();
  for (const std::string_view type : {"moov", "trak", "mdia", "minf", "stbl", "stsd", "hvc1"}) {
    const auto at = child(begin, end, type);
    if (!at) return std::nullopt;
    chain.push_back(*at);
    begin = *at + 8 + (type == "stsd" ? 8 : 0);
    end = *at + be32(*at);
  }
  // Version 1.0, the profile, level 6, an RPU and a base layer, no compatible base signal.
  std::vector<std::uint8_t> dvcc = {0, 0, 0, 32, 'd', 'v', 'c', 'C', 1, 0};
  const std::uint16_t bits = std::uint16_t(profile << 9 | 6 << 3 | 1 << 2 | 1);
  dvcc.push_back(std::uint8_t(bits >> 8));
  dvcc.push_back(std::uint8_t(bits));
  dvcc.resize(32, 0);
  bytes.insert(bytes.begin() + std::ptrdiff_t(end), dvcc.begin(), dvcc.end());
  for (const std::size_t at : chain) put32(at, be32(at) + 32);
  const fs::path partial = fs::path(path).concat(fmt::format(".{}.part", ::getpid()));
  write_bytes(partial, bytes);
  fs::rename(partial, path);
  return path;
}

}  // namespace rk::media::testing
