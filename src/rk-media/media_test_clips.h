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

}  // namespace rk::media::testing
