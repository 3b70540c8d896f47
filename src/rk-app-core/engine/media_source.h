#pragma once
// A video or audio file handed to the media readers: a path on disk, or an archive member's
// bytes in memory (shared, never copied again) with its name. A plain value; copies share the
// bytes, which are immutable, so any thread may read them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace rk::app {

struct MediaInMemory {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::string name;
};

using MediaSource = std::variant<std::filesystem::path, MediaInMemory>;

}  // namespace rk::app
