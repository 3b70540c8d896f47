#pragma once
// A byte reader that can also move: what the plain-tar walk uses to pass over member data
// without reading it.

#include <cstdint>
#include <expected>

#include "rk-archive/source_terms.h"
#include "rk-platform/io_error.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

class SeekableReader : public ByteReader {
 public:
  // Moves to an absolute position (past the end is allowed: reads there answer 0).
  virtual std::expected<void, rk::platform::IoError> seek(std::uint64_t position) = 0;
  // The position of the next byte read.
  virtual std::uint64_t position() const = 0;
  virtual std::expected<std::uint64_t, rk::platform::IoError> length() = 0;
};

}  // namespace rk::archive
