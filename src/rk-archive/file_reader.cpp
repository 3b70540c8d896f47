/*
 * Reads a file sequentially through a buffer, with seeking. read refills the buffer only once it
 * is used up, and seek just moves the offsets without touching the file. Both rely on position_ -
 * begin_ being the file offset of the buffer's first byte.
 */
#include "rk-archive/file_reader.h"

#include <algorithm>
#include <cstring>

#include "rk-archive/source_terms.h"

namespace rk::archive {

// A buffer size of 0 becomes 1; with either, every non-empty request is at least as large as the
// buffer and bypasses it.
BufferedFileReader::BufferedFileReader(std::shared_ptr<const rk::platform::ReadOnlyFile> file,
                                       std::size_t buffer_size, std::uint64_t start)
    : file_(std::move(file)), buffer_(std::max<std::size_t>(buffer_size, 1)), position_(start) {}

std::expected<BufferedFileReader, rk::platform::IoError> BufferedFileReader::open(
    const std::filesystem::path& path, std::size_t buffer_size) {
  auto file = rk::platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(file.error());
  return BufferedFileReader(std::make_shared<const rk::platform::ReadOnlyFile>(std::move(*file)),
                            buffer_size);
}

std::expected<std::size_t, rk::platform::IoError> BufferedFileReader::read(
    std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  std::size_t n = 0;
  if (begin_ == end_) {
    // A request at least as large as the buffer goes straight to the file.
    if (out.size() >= buffer_.size()) {
      auto got = file_->read_at(position_, out);
      if (!got) return std::unexpected(got.error());
      n = *got;
      begin_ = end_ = 0;
    } else {
      auto got = file_->read_at(position_, buffer_);
      if (!got) return std::unexpected(got.error());
      begin_ = 0;
      end_ = *got;
    }
  }
  // Skipped after a direct read, which leaves the buffer empty; n is still 0 here at the end of
  // the file.
  if (n == 0 && begin_ < end_) {
    n = std::min(out.size(), end_ - begin_);
    std::memcpy(out.data(), buffer_.data() + begin_, n);
    begin_ += n;
  }
  position_ += n;
  if (progress_ != nullptr) progress_->fetch_add(n, std::memory_order_relaxed);
  return n;
}

std::expected<void, rk::platform::IoError> BufferedFileReader::seek(std::uint64_t position) {
  // A target inside the buffered bytes keeps them; anything else drops the buffer.
  const std::uint64_t buffer_start = position_ - begin_;
  // With position_ 5000, begin_ 1000 and end_ 4096 the buffer covers 4000 to 8096: a seek to 4500
  // sets begin_ to 500, one to 9000 drops the buffer.
  if (position >= buffer_start && position <= buffer_start + end_) {
    begin_ = static_cast<std::size_t>(position - buffer_start);
  } else {
    begin_ = end_ = 0;
  }
  position_ = position;
  return {};
}

}  // namespace rk::archive
