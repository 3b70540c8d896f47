/*
 * Finds and parses a ZIP file's central directory from its raw bytes, and checks that local
 * headers begin where the directory says. read_central_directory gets the directory's place from
 * find_directory, reads it whole into memory, walks its records in order and then has their names
 * decoded together. LocalHeaderCheck is meant for the offsets that walk returns, and keeps a
 * window of file bytes from one call to the next.
 */
#include "rk-archive/zip/zip_local_headers.h"

#include <algorithm>
#include <span>

#include "rk-archive/little_endian.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_member_names.h"

namespace rk::archive {

namespace {

// Written as le32 reads them: 0x06054b50 is stored as the bytes 50 4B 05 06.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22, kLocatorSize = 20, kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46, kLocalSize = 30;
// The comment's length is a 16-bit field, so a search of the last 22 + 65,535 = 65,557 bytes
// reaches the end record even under the longest comment.
constexpr std::size_t kMaxComment = 65'535;
constexpr std::size_t kWindow = 64 * 1024;

ArchiveReadError inconsistent() { return ArchiveReadError::corrupt("Zip archive inconsistent"); }

// Exactly out.size() bytes at offset; Corrupt when the file ends first.
std::expected<void, ArchiveReadError> read_exact(const rk::platform::ReadOnlyFile& file,
                                                 std::uint64_t offset,
                                                 std::span<std::uint8_t> out) {
  // A read may return fewer bytes than asked, so the loop goes on from what it has. An empty out
  // succeeds without a read, as for a directory of size 0.
  std::size_t done = 0;
  while (done < out.size()) {
    auto got = file.read_at(offset + done, out.subspan(done));
    if (!got) return std::unexpected(ArchiveReadError::from_io(got.error()));
    if (*got == 0) return std::unexpected(inconsistent());
    done += *got;
  }
  return {};
}

struct Directory {
  std::uint64_t records = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The end-of-central-directory record nearest the end of the file whose comment fits, and the
// ZIP64 record its locator points to when there is one.
std::expected<Directory, ArchiveReadError> find_directory(const rk::platform::ReadOnlyFile& file,
                                                          std::uint64_t file_size) {
  // With fewer than 22 bytes the start of the search, tail.size() - kEndSize + 1, would wrap
  // around.
  if (file_size < kEndSize) return std::unexpected(ArchiveReadError::corrupt("Not a zip archive"));
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMaxComment);
  const std::uint64_t tail_start = file_size - tail_size;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  if (auto r = read_exact(file, tail_start, tail); !r) return std::unexpected(r.error());
  // Runs backwards from the last place a whole record fits. For a tail of 22 bytes at starts as 1,
  // and the decrement makes the single pass use 0.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    const std::uint8_t* end = tail.data() + at;
    // A signature that turns up inside a comment is passed over when the length read there runs
    // past the end of the file. Bytes after the comment are tolerated.
    if (le32(end) != kEndSignature || at + kEndSize + le16(end + 20) > tail.size()) continue;
    Directory dir{le16(end + 10), le32(end + 12), le32(end + 16)};
    const std::uint64_t end_offset = tail_start + at;
    // The locator, if there is one, takes the 20 bytes right before the end record; an end record
    // nearer the file's start leaves no room for it.
    if (end_offset >= kLocatorSize) {
      std::uint8_t locator[kLocatorSize];
      if (auto r = read_exact(file, end_offset - kLocatorSize, locator); !r) {
        return std::unexpected(r.error());
      }
      if (le32(locator) == kZip64LocatorSignature) {
        std::uint8_t end64[kZip64EndSize];
        if (auto r = read_exact(file, le64(locator + 8), end64); !r) {
          return std::unexpected(r.error());
        }
        if (le32(end64) != kZip64EndSignature) return std::unexpected(inconsistent());
        dir = {le64(end64 + 32), le64(end64 + 40), le64(end64 + 48)};
      }
    }
    // The offset is tested first so that the subtraction cannot wrap, and the two are not added
    // because 64-bit values could overflow. In a file of 1,000 bytes with offset 900, a size of
    // 101 is refused.
    if (dir.offset > file_size || dir.size > file_size - dir.offset) {
      return std::unexpected(inconsistent());
    }
    return dir;
  }
  return std::unexpected(ArchiveReadError::corrupt("Not a zip archive"));
}

// The ZIP64 extended-information field holds, in this order, those of the uncompressed size,
// the compressed size and the local-header offset that the record itself marks as 0xFFFFFFFF.
std::expected<std::uint64_t, ArchiveReadError> zip64_offset(const std::uint8_t* record,
                                                            std::span<const std::uint8_t> extra) {
  // With the uncompressed size marked and the compressed size not, skip is 8: the offset is then
  // bytes 8 to 15 of the field, which must be at least 16 long.
  std::size_t skip = 0;
  if (le32(record + 24) == 0xFFFFFFFF) skip += 8;
  if (le32(record + 20) == 0xFFFFFFFF) skip += 8;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = le16(&extra[at]);
    const std::size_t length = le16(&extra[at + 2]);
    if (at + 4 + length > extra.size()) break;
    if (id == 0x0001 && skip + 8 <= length) return le64(&extra[at + 4 + skip]);
    at += 4 + length;
  }
  return std::unexpected(inconsistent());
}

}  // namespace

std::expected<ZipDirectoryWalk, ArchiveReadError> read_central_directory(
    const rk::platform::ReadOnlyFile& file) {
  auto file_size = file.size();
  if (!file_size) return std::unexpected(ArchiveReadError::from_io(file_size.error()));
  auto dir = find_directory(file, *file_size);
  if (!dir) return std::unexpected(dir.error());
  // Every record takes at least 46 bytes, so the count is bounded by the directory's size.
  if (dir->records > dir->size / kCentralSize) return std::unexpected(inconsistent());
  // find_directory has checked the size against the file's length, which bounds this allocation.
  // The buffer must stay unchanged until the names are copied out, as name_records holds views
  // into it.
  std::vector<std::uint8_t> records(static_cast<std::size_t>(dir->size));
  if (auto r = read_exact(file, dir->offset, records); !r) return std::unexpected(r.error());
  ZipDirectoryWalk walk;
  walk.directory.records.reserve(static_cast<std::size_t>(dir->records));
  walk.names.reserve(static_cast<std::size_t>(dir->records));
  std::vector<ZipNameRecord> name_records;
  name_records.reserve(static_cast<std::size_t>(dir->records));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < dir->records; ++i) {
    // The subtraction cannot wrap: at advances only after the record's variable parts were found
    // to fit. Bytes left over after the last counted record are ignored.
    if (records.size() - at < kCentralSize) return std::unexpected(inconsistent());
    const std::uint8_t* record = records.data() + at;
    if (le32(record) != kCentralSignature) return std::unexpected(inconsistent());
    const std::size_t name = le16(record + 28), extra = le16(record + 30);
    const std::size_t comment = le16(record + 32);
    if (records.size() - at - kCentralSize < name + extra + comment) {
      return std::unexpected(inconsistent());
    }
    const std::span<const std::uint8_t> extra_fields(record + kCentralSize + name, extra);
    std::uint64_t offset = le32(record + 42);
    if (offset == 0xFFFFFFFF) {
      auto wide = zip64_offset(record, extra_fields);
      if (!wide) return std::unexpected(wide.error());
      offset = *wide;
    }
    const std::uint16_t flags = le16(record + 8);
    walk.directory.records.push_back(ZipCentralRecord{offset, flags, le16(record + 12)});
    const std::string_view stored(reinterpret_cast<const char*>(record + kCentralSize), name);
    const std::string_view remark(
        reinterpret_cast<const char*>(record + kCentralSize + name + extra), comment);
    // The flags are two little-endian bytes at 8, and the UTF-8 bit, bit 11, lies in the second,
    // hence the 9. For a directory at 5,000 and a record 75 bytes into it, 5,084 is noted. The
    // flags kept in the walk itself stay as stored.
    if ((flags & kZipUtf8Flag) != 0 && !(is_valid_utf8(stored) && is_valid_utf8(remark))) {
      walk.directory.hidden_utf8_flags.push_back(dir->offset + at + 9);
    }
    name_records.push_back(ZipNameRecord{stored, flags, extra_fields});
    at += kCentralSize + name + extra + comment;
  }
  std::vector<std::string> texts = zip_name_texts(name_records);
  // texts answers name_records index by index. The stored name is copied into a string because the
  // bytes it views go away with records.
  for (std::size_t i = 0; i < name_records.size(); ++i) {
    walk.names.push_back(ZipRecordName{std::string(name_records[i].stored), std::move(texts[i])});
  }
  return walk;
}

std::expected<void, ArchiveReadError> LocalHeaderCheck::check(std::uint64_t offset) {
  if (offset < window_start_ || offset - window_start_ + kLocalSize > window_.size()) {
    // The refill starts at the offset asked for, so headers that follow within the window need no
    // further read.
    window_.resize(kWindow);
    auto got = file_.read_at(offset, window_);
    if (!got) {
      // The window was already stretched to full size without matching contents; emptying it makes
      // the next call read again.
      window_.clear();
      return std::unexpected(ArchiveReadError::from_io(got.error()));
    }
    window_.resize(*got);
    window_start_ = offset;
    // A whole fixed header must be there, although only its signature is compared below.
    if (window_.size() < kLocalSize) return std::unexpected(inconsistent());
  }
  if (le32(window_.data() + (offset - window_start_)) != kLocalSignature) {
    return std::unexpected(ArchiveReadError::corrupt("Invalid local file header signature"));
  }
  return {};
}

}  // namespace rk::archive
