#pragma once
// The central directory as our own walk reads it, and the local headers checked beside libzip.
// The walk gives what every record says of its member beyond what libzip tells (the local-header
// offset, ZIP64 records included, and the fields our own ZipCrypto reader needs) and each
// record's name, decoded by our own rules. libzip takes a member's data start from its local
// header's two lengths without looking at the header's signature, so a damaged header would
// otherwise go unnoticed until its member read garbage: LocalHeaderCheck reads each record's
// 30-byte local header and requires "PK\3\4" at its start.

#include <cstdint>
#include <expected>
#include <string>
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

// The central directory, shared by every view of one archive.
struct ZipCentralDirectory {
  std::vector<ZipCentralRecord> records;  // in record order: libzip's member indices
  // libzip refuses a whole archive when one record flagged as UTF-8 holds a name or comment
  // that is not. Names are decoded by our walk, lossily, so libzip is shown such records without
  // the flag: these are the file offsets of the flag bytes (each the high byte of a record's
  // general-purpose flags) whose UTF-8 bit it must not see, ascending.
  std::vector<std::uint64_t> hidden_utf8_flags;
};

// One record's name: the bytes the archive stores, and their text (see zip_member_names.h).
struct ZipRecordName {
  std::string stored;
  std::string text;
};

struct ZipDirectoryWalk {
  ZipCentralDirectory directory;
  std::vector<ZipRecordName> names;  // in record order
};

// Every central-directory record, in record order. Corrupt when the directory cannot be walked;
// Io when the file cannot be read.
std::expected<ZipDirectoryWalk, ArchiveReadError> read_central_directory(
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
