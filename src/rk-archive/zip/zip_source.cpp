/*
 * Serves the members of a ZIP archive by list position, as whole contents, as a prefix, or as
 * sidecar files from the same folder. The reading calls check the index, look up the member's own
 * archive index and recorded size, and meet in read_from. That function borrows a view, opens the
 * member, fills a buffer, checks the member's end on whole reads, and gives the view back only
 * after success. Failures carry libzip's code up to read_entry, while read, read_head and
 * read_sidecar pass on only the IoError part.
 */
#include "rk-archive/zip/zip_source.h"

#include <zip.h>

#include <array>

#include "rk-archive/member_bytes.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_limits.h"
#include "rk-source/entry_names.h"

namespace rk::archive {

namespace {

// A failure found by this code and not by libzip: its code is 0, so it matches none of the ZIP_ER_
// codes that callers compare with.
ZipFailure plain(IoErrorKind kind, std::string_view text) {
  return {IoError(kind, std::string(text)), 0};
}

}  // namespace

ZipSource::ZipSource(std::filesystem::path archive_path, std::vector<ZipEntry> entries,
                     std::vector<ZipStoredName> stored_names, std::optional<SecureString> password,
                     std::shared_ptr<const ZipCentralDirectory> directory,
                     std::unique_ptr<ZipArchive> first_view, std::uint64_t left_out_for_size)
    : archive_path_(std::move(archive_path)),
      entries_(std::move(entries)),
      stored_names_(std::move(stored_names)),
      password_(std::move(password)),
      directory_(std::move(directory)),
      left_out_for_size_(left_out_for_size) {
  // Seeds the pool, so that the first read need not open the archive again. A null view is left
  // out, because take_view hands out whatever the pool holds.
  if (first_view) pool_.push_back(std::move(first_view));
}

// The returned view points into entries_, so it must not outlive the source. An index past the end
// gives an empty name instead of an error.
std::string_view ZipSource::item_name(std::uint64_t index) const {
  return index < entries_.size() ? std::string_view(entries_[index].name) : std::string_view{};
}

std::optional<std::uint64_t> ZipSource::item_size(std::uint64_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  return entries_[index].size;
}

// Counts idle views only: one that a running read has borrowed is missing until that read
// succeeds.
std::size_t ZipSource::pooled_views() const {
  std::lock_guard lock(pool_mutex_);
  return pool_.size();
}

// Takes the view returned last, or opens a new one when the pool is empty. The inner block ends
// the lock before the slow open.
std::expected<std::unique_ptr<ZipArchive>, ZipFailure> ZipSource::take_view() const {
  {
    std::lock_guard lock(pool_mutex_);
    if (!pool_.empty()) {
      auto view = std::move(pool_.back());
      pool_.pop_back();
      return view;
    }
  }
  auto view = ZipArchive::open(archive_path_, directory_);
  // Failures to open, read or seek keep their kind. Any other code means that the content was not
  // acceptable, so the kind becomes InvalidData while the text and zip_code stay.
  if (!view && view.error().zip_code != ZIP_ER_OPEN && view.error().zip_code != ZIP_ER_READ &&
      view.error().zip_code != ZIP_ER_SEEK) {
    view.error().error = IoError(IoErrorKind::InvalidData, view.error().error.text());
  }
  return view;
}

// Nothing trims the pool, but views are opened only when it is empty, so their number follows the
// largest count of simultaneous reads.
void ZipSource::return_view(std::unique_ptr<ZipArchive> view) const {
  std::lock_guard lock(pool_mutex_);
  pool_.push_back(std::move(view));
}

// Reads a member whole (max absent: exactly its recorded size, then on to its end so that
// the member's reader checks the CRC) or only its first max bytes. A failed view is closed, never
// pooled.
std::expected<Bytes, ZipFailure> ZipSource::read_from(std::uint64_t archive_index,
                                                      std::uint64_t size,
                                                      std::optional<std::uint64_t> max) const {
  auto view = take_view();
  if (!view) return std::unexpected(view.error());
  // The password is lent by pointer, null when there is none. The member is declared after the
  // view, so an early return destroys the member first and then the view it reads from.
  auto member = (*view)->open_member(archive_index, password_ ? &*password_ : nullptr);
  if (!member) return std::unexpected(member.error());
  // Only whole reads are refused for their size; a prefix is bounded by max and may come from a
  // larger member.
  if (!max && size > kMaxEntryBytes) {
    return std::unexpected(plain(IoErrorKind::InvalidData, source_texts::kEntryTooLarge));
  }
  const auto want = static_cast<std::size_t>(max ? std::min(*max, size) : size);
  Bytes bytes;
  if (!reserve_member_bytes(bytes, want)) {
    return std::unexpected(plain(IoErrorKind::OutOfMemory, source_texts::kEntryTooLargeToAllocate));
  }
  // The buffer is reserved whole but filled piece by piece, so that memory is taken only for
  // bytes the member really delivers, whatever size its record claims.
  constexpr std::size_t kPiece = 1 << 20;
  // With 2.5 MiB wanted, the requests are at most 1 MiB, 1 MiB and 0.5 MiB. After each one the
  // buffer is cut back to what arrived, so bytes.size() counts real data.
  while (bytes.size() < want) {
    const std::size_t done = bytes.size();
    bytes.resize(done + std::min(kPiece, want - done));
    auto got = (*member)->read(std::span(bytes).subspan(done));
    bytes.resize(done + (got ? *got : 0));
    if (!got) {
      // The member's data ended before its recorded size (the reader notices the short size
      // when it reaches the end of the data).
      const int code = got.error().zip_code;
      // A whole read leaves the loop here and is reported below as truncated; a prefix read
      // returns libzip's error itself.
      if (!max && (code == ZIP_ER_INCONS || code == ZIP_ER_EOF)) break;
      return std::unexpected(got.error());
    }
    if (*got == 0) break;
  }
  if (!max) {
    if (bytes.size() < want) {
      return std::unexpected(plain(IoErrorKind::UnexpectedEof, source_texts::kEntryTruncated));
    }
    auto info = (*view)->member_info(archive_index);
    if (!info) return std::unexpected(info.error());
    // Without a CRC there is nothing for the end of the data to be compared with, so the AES
    // authentication code is verified instead. The member is closed before the view is used for
    // that, and the view is pooled only if the check passes.
    if (info->aes_without_crc && password_) {
      member->reset();
      if (auto mac = (*view)->verify_aes_authentication(archive_index, *password_); !mac) {
        return std::unexpected(mac.error());
      }
      return_view(std::move(*view));
      return bytes;
    }
    // The end of the member is where its reader compares the CRC: reach it. A member that goes on
    // past its recorded size is inconsistent.
    std::array<std::uint8_t, 1> probe;
    auto extra = (*member)->read(probe);
    if (!extra) return std::unexpected(extra.error());
    if (*extra != 0) {
      return std::unexpected(zip_failure(ZIP_ER_INCONS));
    }
  }
  member->reset();  // closed before its view goes back to the pool
  return_view(std::move(*view));
  return bytes;
}

// index counts listed items, while entries_[index].index counts records of the central directory;
// a view understands only the second.
std::expected<Bytes, ZipFailure> ZipSource::read_entry(std::uint64_t index) const {
  if (index >= entries_.size()) {
    return std::unexpected(plain(IoErrorKind::NotFound, source_texts::kIndexOutOfRange));
  }
  return read_from(entries_[index].index, entries_[index].size, std::nullopt);
}

std::expected<Bytes, IoError> ZipSource::read(std::uint64_t index) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  auto bytes = read_from(entries_[index].index, entries_[index].size, std::nullopt);
  if (!bytes) return std::unexpected(std::move(bytes.error().error));
  return std::move(*bytes);
}

// The read stops before the end-of-member checks, so damage further on goes unnoticed here. A max
// of 0 still opens the member and returns no bytes.
std::expected<Bytes, IoError> ZipSource::read_head(std::uint64_t index, std::uint64_t max) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  auto bytes = read_from(entries_[index].index, entries_[index].size, max);
  if (!bytes) return std::unexpected(std::move(bytes.error().error));
  return std::move(*bytes);
}

// Compares the normalised folder of the item with folders as stored, so a stored name with another
// separator does not match. The item itself is in the list when its stored folder matches.
std::vector<std::string> ZipSource::sidecar_names(std::uint64_t index) const {
  std::vector<std::string> names;
  if (index >= entries_.size()) return names;
  const std::string_view folder = entry_folder(entries_[index].name);
  for (const ZipStoredName& stored : stored_names_) {
    if (entry_folder(stored.name) == folder) names.push_back(stored.name);
  }
  return names;
}

// name must be in its stored form, as sidecar_names returns it. It must first be a sibling of the
// item, then be found among the stored names; the first match is read.
std::expected<Bytes, IoError> ZipSource::read_sidecar(std::uint64_t index,
                                                      std::string_view name) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  if (!are_siblings(entries_[index].name, name)) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, std::string(source_texts::kNotASibling)));
  }
  for (const ZipStoredName& stored : stored_names_) {
    if (stored.name != name) continue;
    auto bytes = read_from(stored.index, stored.size, std::nullopt);
    if (!bytes) return std::unexpected(std::move(bytes.error().error));
    return std::move(*bytes);
  }
  return std::unexpected(zip_failure(ZIP_ER_NOENT).error);
}

}  // namespace rk::archive
