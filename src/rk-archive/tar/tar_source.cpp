/*
 * Serves the items of a finished tar listing by index. Each index goes through listing_.order to
 * an entry, and the bytes then come either from the bodies held in memory or, through
 * read_entry_at, from the archive file at the entry's offset. Sidecars are looked up among all
 * entries, not just the items, and only when no bodies are held. build_tar_source turns a listing
 * into the opened source.
 */
#include "rk-archive/tar/tar_source.h"

#include <algorithm>

#include "rk-archive/member_bytes.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/archive_limits.h"
#include "rk-source/entry_names.h"

namespace rk::archive {

// The view points into the listing's own string, so it must not outlive this source.
std::string_view TarSource::item_name(std::uint64_t index) const {
  return index < len() ? std::string_view(item_entry(index).name) : std::string_view{};
}

std::expected<Bytes, IoError> TarSource::read(std::uint64_t index) const {
  // No item is larger than kMaxEntryBytes: a head that long is all of it.
  return read_head(index, kMaxEntryBytes);
}

namespace {

IoError cut_off() {
  return IoError(IoErrorKind::UnexpectedEof, std::string(source_texts::kEntryCutOff));
}

}  // namespace

std::expected<SharedBytes, IoError> TarSource::read_shared(std::uint64_t index) const {
  if (index >= len()) return std::unexpected(index_out_of_range());
  // Tested here as well as in read_head, because a held body is returned without going through
  // that method.
  if (item_entry(index).cut_off) return std::unexpected(cut_off());
  // Bodies are numbered by entry, not by item: with order {2, 5}, item 1 is bodies[5].
  if (listing_.bodies) return (*listing_.bodies)[listing_.order[index]];
  auto bytes = read(index);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return share_bytes(std::move(*bytes));
}

std::expected<Bytes, IoError> TarSource::read_head(std::uint64_t index, std::uint64_t max) const {
  if (index >= len()) return std::unexpected(index_out_of_range());
  const std::uint64_t e = listing_.order[index];
  if (listing_.entries[e].cut_off) return std::unexpected(cut_off());
  if (listing_.bodies) return copy_of_held(*(*listing_.bodies)[e], max);
  const TarEntry& entry = listing_.entries[e];
  // For a 5000-byte entry and a max of 4096 only 4096 bytes are read; a larger max reads the whole
  // entry and no further.
  return read_entry_at(listing_.archive_path, std::min(entry.size, max), entry.offset);
}

std::optional<std::uint64_t> TarSource::item_size(std::uint64_t index) const {
  if (index >= len()) return std::nullopt;
  return item_entry(index).size;
}

std::vector<std::string> TarSource::sidecar_names(std::uint64_t index) const {
  std::vector<std::string> names;
  if (listing_.bodies || index >= len()) return names;
  const std::string_view folder = entry_folder(item_entry(index).name);
  // The item's own name is in the result too, as its entry shares the folder.
  for (const TarEntry& entry : listing_.entries) {
    if (entry_folder(entry.name) == folder) names.push_back(entry.name);
  }
  return names;
}

std::expected<Bytes, IoError> TarSource::read_sidecar(std::uint64_t index,
                                                      std::string_view name) const {
  if (listing_.bodies) {
    return std::unexpected(
        IoError(IoErrorKind::Unsupported, std::string(source_texts::kNoSiblings)));
  }
  if (index >= len()) return std::unexpected(index_out_of_range());
  // The name comes from the caller, so it is held to the item's folder before the entries are
  // searched for an exact match.
  if (!are_siblings(item_entry(index).name, name)) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, std::string(source_texts::kNotASibling)));
  }
  for (const TarEntry& entry : listing_.entries) {
    if (entry.name == name) return read_entry_at(listing_.archive_path, entry.size, entry.offset);
  }
  return std::unexpected(IoError(IoErrorKind::NotFound, std::string(source_texts::kNoSuchEntry)));
}

std::expected<Bytes, IoError> read_entry_at(const std::filesystem::path& archive,
                                            std::uint64_t size, std::uint64_t offset) {
  // The size comes from the archive's headers, so it is limited before the file is opened or
  // memory is asked for.
  if (size > kMaxEntryBytes) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidData, std::string(source_texts::kEntryTooLarge)));
  }
  auto file = rk::platform::ReadOnlyFile::open(archive);
  if (!file) return std::unexpected(file.error());
  Bytes bytes;
  // Reserving first lets a failed allocation come back as an error value; the resize then has its
  // room.
  if (!reserve_member_bytes(bytes, size)) {
    return std::unexpected(
        IoError(IoErrorKind::OutOfMemory, std::string(source_texts::kEntryTooLargeToAllocate)));
  }
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // A read may return fewer bytes than asked, so each pass continues at offset + done. A read of 0
  // is the file's end, and the short count is reported below.
  while (done < bytes.size()) {
    auto got = file->read_at(offset + done, std::span(bytes).subspan(done));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    done += *got;
  }
  if (done < bytes.size()) {
    return std::unexpected(
        IoError(IoErrorKind::UnexpectedEof, std::string(source_texts::kEntryTruncated)));
  }
  return bytes;
}

std::expected<OpenedSource, ArchiveError> build_tar_source(TarListing listing) {
  if (listing.order.empty()) return std::unexpected(ArchiveError::empty(listing.left_out_for_size));
  OpenedSource opened;
  opened.folder = listing.archive_path;
  opened.left_out_for_size = listing.left_out_for_size;
  opened.damage = listing.damage;
  // The listing is moved last: the fields above are copied from it while it is still whole.
  opened.source = std::make_shared<TarSource>(std::move(listing));
  return opened;
}

}  // namespace rk::archive
