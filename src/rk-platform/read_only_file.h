#pragma once
// A file opened for reading only, read at explicit offsets. One open file may be read from many
// threads at once: reads carry their own offset, so no file position is shared.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "io_error.h"

namespace rk::platform {

class ReadOnlyFile {
 public:
  // Opens an existing file (not a folder) for reading; the system's error otherwise.
  static std::expected<ReadOnlyFile, IoError> open(const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The file's current length in bytes.
  std::expected<std::uint64_t, IoError> size() const;

  // Reads up to buffer.size() bytes starting at offset; fewer only at the end of the file, 0 at
  // or past it. Interrupted reads are retried.
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                              std::span<std::uint8_t> buffer) const;

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace rk::platform
