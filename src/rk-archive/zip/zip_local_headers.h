#pragma once
// The local headers of a ZIP file, checked beside libzip. libzip takes a member's data start from
// its local header's two lengths without looking at the header's signature, so a damaged header
// would otherwise go unnoticed until its member read garbage. This walks the central directory
// once for what every record says of its member (the local-header offset, ZIP64 records
// included, and the fields our own ZipCrypto reader needs), then reads each record's 30-byte
// local header and requires "PK\3\4" at its start.

#include <cstdint>
#include <expected>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/archive_error.h"

namespace rk::archive {

// What one central-directory record says of its member beyond what libzip tells.
struct ZipCentralRecord {
  std::uint64_t local_header_offset = 0;
  std::uint16_t flags = 0;     // general-purpose bit flags
  std::uint16_t dos_time = 0;  // last modification time, MS-DOS form
};
using ZipCentralRecords = std::vector<ZipCentralRecord>;

// Every central-directory record, in record order (the order of libzip's member indices).
// Corrupt when the directory cannot be walked; Io when the file cannot be read.
std::expected<ZipCentralRecords, ArchiveReadError> read_central_records(
    const rk::platform::ReadOnlyFile& file);

// Reads local headers through a small window, so that the headers of neighbouring small members
// cost one system call between them. One object is used by one thread.
class LocalHeaderCheck {
 public:
  explicit LocalHeaderCheck(const rk::platform::ReadOnlyFile& file) : file_(file) {}

  // Ok when a whole 30-byte local header with its signature lies at offset.
  std::expected<void, ArchiveReadError> check(std::uint64_t offset);

 private:
  const rk::platform::ReadOnlyFile& file_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;
};

}  // namespace rk::archive
