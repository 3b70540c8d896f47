/*
 * Turns a ZIP file into a ZipSource of its wanted members and settles the password question before
 * that source is handed out. list_zip joins two readings of one directory by index: names and
 * header offsets from our walk, sizes and encryption flags from libzip. It then drops superseded
 * records, checks local headers, filters and sorts. open_zip_archive lists first, and has
 * probe_zip_password read from the finished source only when a wanted entry is encrypted and a
 * password was given.
 */
#include "rk-archive/zip/zip_listing.h"

#include <zip.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_local_headers.h"
#include "rk-source/archive_limits.h"
#include "rk-source/entry_names.h"

namespace rk::archive {

namespace {

// An open, read, seek or tell failure is an I/O error only when it carries a system code; without
// one it ends as Corrupt with libzip's text, like the codes not named here.
ArchiveReadError listing_failure(const ZipFailure& failure) {
  switch (failure.zip_code) {
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
      if (failure.error.os_code()) return ArchiveReadError::from_io(failure.error);
      break;
    case ZIP_ER_MEMORY:
      return ArchiveReadError::of(ArchiveReadErrorKind::OutOfMemory);
    default:
      break;
  }
  return ArchiveReadError::corrupt(failure.error.text());
}

}  // namespace

std::expected<std::shared_ptr<ZipSource>, ArchiveReadError> list_zip(
    const std::filesystem::path& path, std::optional<SecureString> password,
    const MemberFilter& wanted) {
  auto file = rk::platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(ArchiveReadError::from_io(file.error()));
  // Our walk of the directory goes before libzip's open, whose views share its directory; but
  // libzip's refusal is the answer when both refuse.
  auto walked = read_central_directory(*file);
  std::vector<ZipRecordName> names;
  std::shared_ptr<const ZipCentralDirectory> directory;
  if (walked) {
    names = std::move(walked->names);
    directory = std::make_shared<const ZipCentralDirectory>(std::move(walked->directory));
  }
  // directory is still null when our walk failed; the open is then made only for libzip's own
  // refusal, and the walk's error is returned before this function dereferences directory.
  auto view = ZipArchive::open(path, directory);
  if (!view) return std::unexpected(listing_failure(view.error()));
  if (!walked) return std::unexpected(walked.error());
  const std::uint64_t count = (*view)->member_count();
  // Equal counts let one index serve names, directory->records and member_info alike in the loops
  // below.
  if (names.size() != count) {
    return std::unexpected(ArchiveReadError::corrupt("Zip archive inconsistent"));
  }

  // The member table: one record a stored name. A later record that stores the same name byte
  // for byte takes the earlier one's place, so an archive updated by appending shows its newest
  // copy once; names that differ as stored stay separate members, also when they read alike (a
  // code page 437 name beside its UTF-8 twin).
  struct Member {
    std::uint64_t index;
    ZipMemberInfo info;
  };
  std::vector<Member> table;
  // The keys are views into names[].stored, so those strings must stay in place while the map is
  // in use. Each value is a position in table.
  std::unordered_map<std::string_view, std::size_t> slot_of_name;
  table.reserve(static_cast<std::size_t>(count));
  slot_of_name.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    auto info = (*view)->member_info(i);
    if (!info) return std::unexpected(listing_failure(info.error()));
    // table.size() is the slot a new name is about to get. Stored names a, b, a take slots 0 and
    // 1, then the third finds slot 0, and the table ends as records 2, 1.
    const auto [slot, fresh] = slot_of_name.try_emplace(names[i].stored, table.size());
    if (fresh) {
      table.push_back(Member{i, *info});
    } else {
      table[slot->second] = Member{i, *info};
    }
  }

  std::vector<ZipEntry> entries;
  std::vector<ZipStoredName> stored;
  std::uint64_t left_out_for_size = 0;
  LocalHeaderCheck local_headers(*file);
  for (const Member& member : table) {
    // Every member's header is checked, also those of members that are not listed.
    if (auto checked = local_headers.check(directory->records[member.index].local_header_offset);
        !checked) {
      return std::unexpected(checked.error());
    }
    std::string& text = names[member.index].text;
    const ZipMemberInfo& info = member.info;
    // The emptiness test comes first because back() on an empty string is undefined; a member with
    // an empty name is not taken for a folder.
    if (!text.empty() && (text.back() == '/' || text.back() == '\\')) continue;  // a folder
    // Must be built before text is moved into stored, which takes the members that are not
    // folders, wanted or not and whatever their size.
    std::string name = normalize_entry_name(text);
    stored.push_back(ZipStoredName{std::move(text), member.index, info.size});
    const bool keep = wanted ? wanted(name) : is_media_entry_name(name);
    if (!keep) continue;
    // Only members already wanted by name are counted here, and one of exactly kMaxEntryBytes is
    // kept.
    if (info.size > kMaxEntryBytes) {
      ++left_out_for_size;
      continue;
    }
    entries.push_back(ZipEntry{std::move(name), member.index, info.size, info.encrypted});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
  return std::make_shared<ZipSource>(path, std::move(entries), std::move(stored),
                                     std::move(password), std::move(directory), std::move(*view),
                                     left_out_for_size);
}

std::expected<void, ArchiveReadError> probe_zip_password(const ZipSource& source) {
  const auto& entries = source.entries();
  const auto first =
      std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.encrypted; });
  if (first == entries.end()) return {};
  // read_entry is given the position in the sorted entries, not the member's index in the
  // directory.
  auto bytes = source.read_entry(static_cast<std::uint64_t>(first - entries.begin()));
  if (bytes) return {};
  const ZipFailure& failure = bytes.error();
  // Asked before the kind of error, because a wrong password can surface as data that fail to
  // decompress or fail their CRC, which the switch below could not tell from damage.
  if (failure.is_password_problem(true)) {
    return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::PasswordRequired));
  }
  switch (failure.error.kind()) {
    case IoErrorKind::OutOfMemory:
      return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::OutOfMemory));
    case IoErrorKind::Unsupported:
      return std::unexpected(ArchiveReadError::unsupported(failure.error.text()));
    default:
      return std::unexpected(io_error_to_read_error(failure.error));
  }
}

std::expected<OpenedSource, ArchiveError> open_zip_archive(const std::filesystem::path& path,
                                                           std::optional<SecureString> password,
                                                           const MemberFilter& wanted) {
  const bool have_password = password.has_value();
  auto source = list_zip(path, std::move(password), wanted);
  if (!source) return std::unexpected(read_error_to_archive_error(source.error()));
  const auto& entries = (*source)->entries();
  // entries holds wanted members only, so an encrypted member that was filtered out causes no
  // password request.
  const bool any_encrypted =
      std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.encrypted; });
  if (any_encrypted && !have_password) {
    return std::unexpected(ArchiveError::of(ArchiveErrorKind::PasswordRequired));
  }
  if (any_encrypted) {
    if (auto probed = probe_zip_password(**source); !probed) {
      return std::unexpected(read_error_to_archive_error(probed.error()));
    }
  }
  // Read before source is moved into opened. If the only wanted members are two that are too
  // large, the answer is Empty with a count of 2.
  const std::uint64_t left_out = (*source)->left_out_for_size();
  if (entries.empty()) return std::unexpected(ArchiveError::empty(left_out));
  OpenedSource opened;
  opened.folder = path;
  opened.left_out_for_size = left_out;
  opened.source = std::move(*source);
  return opened;
}

}  // namespace rk::archive
