#pragma once
// A sequential byte reader: what archive readers and decompressors hand each other.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "rk-platform/io_error.h"

namespace rk::source {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to buffer.size() bytes; 0 means the end of the data.
  virtual std::expected<std::size_t, rk::platform::IoError> read(
      std::span<std::uint8_t> buffer) = 0;
};

}  // namespace rk::source
