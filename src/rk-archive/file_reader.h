#pragma once
// BufferedFileReader: a read-only file read front to back through a buffer of a chosen size
// (8 KiB for the listings that walk headers, 1 MiB for the ones that stream a whole archive),
// with seeking. Optionally adds every byte it delivers to a progress counter.
//
// One thread uses a reader at a time. The file itself may be shared with other readers: every
// read names its own offset.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "rk-archive/seekable_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"

namespace rk::archive {

class BufferedFileReader final : public SeekableReader {
 public:
  BufferedFileReader(std::shared_ptr<const rk::platform::ReadOnlyFile> file,
                     std::size_t buffer_size, std::uint64_t start = 0);

  // Opens the file at path.
  static std::expected<BufferedFileReader, rk::platform::IoError> open(
      const std::filesystem::path& path, std::size_t buffer_size);

  // Every delivered byte count is added to counter (the ArchiveProgress bytes_read of an open);
  // the counter must outlive the reader.
  void count_into(std::atomic<std::uint64_t>* counter) { progress_ = counter; }

  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> buffer) override;
  std::expected<void, rk::platform::IoError> seek(std::uint64_t position) override;
  std::uint64_t position() const override { return position_; }
  std::expected<std::uint64_t, rk::platform::IoError> length() override { return file_->size(); }

  const std::shared_ptr<const rk::platform::ReadOnlyFile>& file() const { return file_; }

 private:
  std::shared_ptr<const rk::platform::ReadOnlyFile> file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;       // next unread byte of buffer_
  std::size_t end_ = 0;         // end of the valid bytes of buffer_
  std::uint64_t position_ = 0;  // file offset of buffer_[begin_]
  std::atomic<std::uint64_t>* progress_ = nullptr;
};

}  // namespace rk::archive
