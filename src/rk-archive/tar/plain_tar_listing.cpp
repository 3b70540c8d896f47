/*
 * Walks the tar headers once, collecting placements under their raw names, then settles those
 * names and builds the listing from the result. The loop ends at the archive's end or at a header
 * cut short; a limit passed, a cancellation or other reader damage fails the whole call. The
 * budget counter is shared with the reader, so it must be refilled before each header.
 */
#include "rk-archive/tar/plain_tar_listing.h"

#include "rk-archive/budget_reader.h"
#include "rk-archive/file_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/tar/tar_member_map.h"
#include "rk-archive/tar/tar_reader.h"
#include "rk-source/entry_names.h"

namespace rk::archive {

namespace {

struct Placement {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// A size from a header can be near the 64-bit maximum: 512 plus 2^64-1 would wrap to 511 and pass
// for data inside the file, so overflow yields the maximum instead.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? ~std::uint64_t{0} : sum;
}

}  // namespace

std::expected<TarListing, ArchiveReadError> list_plain_tar(const std::filesystem::path& path,
                                                           ArchiveProgress& progress,
                                                           const ArchiveLimits& limits) {
  auto file = BufferedFileReader::open(path, 8192);
  if (!file) return std::unexpected(ArchiveReadError::from_io(file.error()));
  const auto length = file->length();
  if (!length) return std::unexpected(ArchiveReadError::from_io(length.error()));
  progress.total.store(*length);

  const BudgetCounter budget = make_budget_counter(kHeaderBudgetBytes);
  BudgetReader reader(*file, budget, limits.max_total_bytes);
  TarReader tar(reader, &reader);

  TarWalkMap<Placement> walked;
  std::uint64_t count = 0;
  std::uint64_t names_total = 0;
  std::uint64_t last_offset = 0;
  std::optional<std::string> damage;
  for (;;) {
    if (progress.cancelled.load()) {
      return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::Cancelled));
    }
    budget->store(kHeaderBudgetBytes);
    auto next = tar.next();
    if (!next && next.error().kind() == IoErrorKind::UnexpectedEof) {
      damage = next.error().text();  // the file ends inside a header: the members before stand
      break;
    }
    if (!next) return std::unexpected(ArchiveReadError::corrupt(next.error().text()));
    if (!*next) break;
    const TarMember& member = **next;
    if (count >= limits.max_entries) {
      return std::unexpected(ArchiveReadError::corrupt(std::string(kTooManyEntries)));
    }
    ++count;
    // Progress moves by the distance between data offsets: with data at 512 and 4096 in a file of
    // 10240 bytes, the steps are 512, 3584 and, after the loop, 6144.
    if (member.data_offset > last_offset) {
      progress.bytes_read.fetch_add(member.data_offset - last_offset);
    }
    last_offset = member.data_offset;

    if (!member.is_regular_file()) continue;
    TarWalkName name = tar_walk_name(member.path);
    if (!is_safe_entry_name(name.text)) continue;
    // Checked before the insertion below, so a cut-off member does not replace an earlier whole
    // one of the same name.
    if (saturating_add(member.data_offset, member.size) > *length) {
      damage = std::string(source_texts::kEntryCutOff);
      continue;
    }
    // Names that are later replaced stay counted.
    names_total += name.text.size();
    if (names_total > limits.max_metadata_bytes) {
      return std::unexpected(ArchiveReadError::corrupt(std::string(kTooManyEntries)));
    }
    // count is the member's position in the archive, kept for settling names that differ raw but
    // read alike.
    walked.insert_or_assign(std::move(name.key),
                            TarWalked<Placement>{count, {member.data_offset, member.size}});
  }
  TarMemberMap<Placement> members = settle_tar_names(std::move(walked));
  if (*length > last_offset) progress.bytes_read.fetch_add(*length - last_offset);

  if (damage && members.empty()) return std::unexpected(ArchiveReadError::corrupt(*damage));
  TarListing listing;
  listing.archive_path = path;
  listing.damage = std::move(damage);
  listing.entries.reserve(members.size());
  for (auto& [name, placement] : members) {
    if (is_media_entry_name(name)) {
      if (placement.size <= limits.max_entry_bytes) {
        // order holds indexes into entries, so this must run before the push_back below.
        listing.order.push_back(listing.entries.size());
      } else {
        ++listing.left_out_for_size;
      }
    }
    listing.entries.push_back(TarEntry{name, placement.size, placement.offset});
  }
  return listing;
}

}  // namespace rk::archive
