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

namespace rk::media {

struct MediaInMemory {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::string name;  // as the archive lists it; only a hint for the container and for messages
};

using MediaSource = std::variant<std::filesystem::path, MediaInMemory>;

// The name used in messages: an in-memory source's name unchanged, a path as text with every
// byte sequence that is not UTF-8 replaced by U+FFFD.
std::string media_source_name(const MediaSource& source);

// The bytes of an in-memory source as a new shared value.
inline MediaSource memory_source(std::vector<std::uint8_t> bytes, std::string name) {
  return MediaInMemory{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                       std::move(name)};
}

// Bytes already shared (an archive member's held bytes): one more owner, no copy.
inline MediaSource memory_source(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                 std::string name) {
  return MediaInMemory{std::move(bytes), std::move(name)};
}

}  // namespace rk::media
