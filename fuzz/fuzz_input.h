#pragma once
// What the fuzz targets share: a fuzzer's bytes taken apart front to back (leading bytes that
// choose a route or a parameter, then the payload), and the one scratch file a target writes
// its input into when the reader under test opens paths.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace rk::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  // The next byte; 0 once the input is used up.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }
  // The next count bytes (at most 4) as a little-endian number; missing bytes read as 0.
  std::uint32_t little_endian(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint32_t{byte()} << (8 * i);
    return value;
  }
  // Whatever is left.
  std::span<const std::uint8_t> rest() const { return rest_; }
  std::string_view rest_text() const {
    return {reinterpret_cast<const char*>(rest_.data()), rest_.size()};
  }

 private:
  std::span<const std::uint8_t> rest_;
};

// A per-process scratch folder, in memory when /dev/shm is there, removed at a normal exit.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error)) base = std::filesystem::temp_directory_path();
    auto dir = base / ("rk-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir, error);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return dir;
  }();
  return folder;
}

// Writes bytes to the scratch file of the given name (replaced on every call) and answers its path.
inline std::filesystem::path scratch_file(std::string_view name,
                                          std::span<const std::uint8_t> bytes) {
  const auto path = scratch_folder() / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace rk::fuzz
