#pragma once
// The input side the decompressing readers share: a fixed buffer refilled from a source reader,
// with the end of the source remembered (interrupted reads are retried) and a look at the next
// few bytes (a magic number) across refills; and a whole read of a
// coder's input for the decoders that need it in one piece.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

class StreamInput {
 public:
  explicit StreamInput(ByteReader& source, std::size_t buffer_size = 65'536)
      : source_(source), buffer_(buffer_size) {}

  // Refills when every buffered byte has been taken; answers whether bytes are available.
  std::expected<bool, rk::platform::IoError> fill() {
    if (begin_ < end_) return true;
    if (eof_) return false;
    for (;;) {
      auto got = source_.read(buffer_);
      if (!got) {
        if (got.error().kind() == rk::platform::IoErrorKind::Interrupted) continue;
        return std::unexpected(got.error());
      }
      begin_ = 0;
      end_ = *got;
      if (*got == 0) eof_ = true;
      return *got != 0;
    }
  }
  // Makes at least n (at most the buffer's size) bytes available, fewer only where the source
  // ends; the bytes held move to the buffer's start. Answers how many are available.
  std::expected<std::size_t, rk::platform::IoError> fill_at_least(std::size_t n) {
    if (begin_ > 0) {
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
      end_ -= begin_;
      begin_ = 0;
    }
    while (end_ < n && end_ < buffer_.size() && !eof_) {
      auto got = source_.read(std::span(buffer_).subspan(end_));
      if (!got) {
        if (got.error().kind() == rk::platform::IoErrorKind::Interrupted) continue;
        return std::unexpected(got.error());
      }
      if (*got == 0) eof_ = true;
      end_ += *got;
    }
    return end_;
  }
  const std::uint8_t* data() const { return buffer_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  void consume(std::size_t n) { begin_ += n; }
  bool at_end() const { return eof_ && begin_ == end_; }

 private:
  ByteReader& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// Reads size bytes (fewer when the data end first) into one buffer reserved up front.
inline std::expected<std::vector<std::uint8_t>, rk::platform::IoError> read_up_to(
    ByteReader& reader, std::uint64_t size) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        rk::platform::IoError(rk::platform::IoErrorKind::OutOfMemory, "no memory for a 7z stream"));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto got = reader.read(std::span(bytes).subspan(done));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    done += *got;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace rk::archive
