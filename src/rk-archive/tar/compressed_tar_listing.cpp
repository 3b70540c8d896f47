/*
 * Lists a compressed tar in one forward pass, keeping the wanted media members in memory as it
 * goes. Bytes flow from the archive through the decompressor for its kind, then a budget reader,
 * then the tar parser. The walk keeps or discards each body, settles the names, drains the rest of
 * the stream and builds the listing. A stream that ends too soon is recorded as damage and ends
 * the walk, but other errors abandon the listing. The walk and the budget reader share one
 * counter, which must be reset around each header.
 */
#include "rk-archive/tar/compressed_tar_listing.h"

#include <vector>

#include "rk-archive/archive_ram_budget.h"
#include "rk-archive/budget_reader.h"
#include "rk-archive/bzip2_reader.h"
#include "rk-archive/file_reader.h"
#include "rk-archive/inflate_reader.h"
#include "rk-archive/lzma_reader.h"
#include "rk-archive/member_bytes.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/tar/tar_member_map.h"
#include "rk-archive/tar/tar_reader.h"
#include "rk-archive/xz_dictionary_check.h"
#include "rk-archive/zstd_frame_reader.h"
#include "rk-source/entry_names.h"

namespace rk::archive {

namespace {

constexpr std::size_t kFileBuffer = 1'048'576;

// A wanted member's bytes as the walk holds them; cut: the member the archive's cut ends, its
// bytes dropped.
struct HeldBody {
  Bytes bytes;
  bool cut = false;
};

ArchiveReadError corrupt(std::string_view text) {
  return ArchiveReadError::corrupt(std::string(text));
}

// The decompressor of a kind, reading from the archive file. Keeps what it builds alive.
struct Decompressor {
  // Declared before reader so that it is destroyed after it: for xz, reader pulls its input from
  // this object. It stays null for the other kinds.
  std::unique_ptr<ReplayReader> replay;
  std::unique_ptr<ByteReader> reader;
};

std::expected<Decompressor, ArchiveReadError> make_decompressor(ArchiveKind kind,
                                                                ByteReader& file) {
  Decompressor d;
  switch (kind) {
    case ArchiveKind::TarGz:
      d.reader = std::make_unique<InflateReader>(file, InflateFormat::Gzip);
      return d;
    case ArchiveKind::TarBz2:
      d.reader = std::make_unique<Bzip2Reader>(file, true);
      return d;
    case ArchiveKind::TarZst:
      d.reader = std::make_unique<ZstdFrameReader>(file);
      return d;
    case ArchiveKind::TarXz: {
      // The check takes the file first and hands back the reader to decode from. The xz decoder
      // must read through that one and not from file directly.
      auto replay = check_xz_dictionary(file);
      if (!replay) return std::unexpected(io_error_to_read_error(replay.error()));
      d.replay = std::move(*replay);
      auto xz = LzmaReader::xz(*d.replay);
      if (!xz) return std::unexpected(io_error_to_read_error(xz.error()));
      d.reader = std::move(*xz);
      return d;
    }
    // The stream entry point does no check of its own on the kind, so a wrong one passed there is
    // refused here.
    default:
      return std::unexpected(
          ArchiveReadError::unsupported("not a compressed tar (wrong dispatch)"));
  }
}

// The stream ends before the archive does (a download cut short): what was read before the cut
// stands. Damage inside the stream (a checksum, bad data) and the sanity limits still fail the
// whole open, since what the decompressor delivered before it found the damage may be wrong.
bool is_cut_short(const IoError& error) { return error.kind() == IoErrorKind::UnexpectedEof; }

// Reads and drops count bytes (fewer when the data ends), 64 KiB a piece.
std::expected<CopyOutcome, IoError> discard(ByteReader& reader, std::uint64_t count,
                                            const std::function<bool()>& cancelled,
                                            std::vector<std::uint8_t>& scratch) {
  // With a 65,536-byte scratch buffer, a count of 150,000 is read as at most 65,536, 65,536 and
  // 18,928 bytes. Cancellation is tested before each piece, so a huge unwanted member does not
  // hold up a cancel. Data that ends early still gives Done.
  while (count > 0) {
    if (cancelled()) return CopyOutcome::Cancelled;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
    auto got = reader.read(std::span(scratch.data(), want));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    count -= *got;
  }
  return CopyOutcome::Done;
}

}  // namespace

std::expected<TarListing, ArchiveReadError> list_compressed_tar(const std::filesystem::path& path,
                                                                ArchiveKind kind,
                                                                ArchiveProgress& progress,
                                                                std::uint64_t ram_budget,
                                                                const ArchiveLimits& limits) {
  if (kind != ArchiveKind::TarGz && kind != ArchiveKind::TarBz2 && kind != ArchiveKind::TarZst &&
      kind != ArchiveKind::TarXz) {
    return std::unexpected(ArchiveReadError::unsupported("not a compressed tar (wrong dispatch)"));
  }
  auto file = BufferedFileReader::open(path, kFileBuffer);
  if (!file) return std::unexpected(ArchiveReadError::from_io(file.error()));
  const auto length = file->length();
  if (!length) return std::unexpected(ArchiveReadError::from_io(length.error()));
  progress.total.store(*length);
  // Progress is counted in compressed bytes read from the file, the same unit as the total stored
  // above, and not in unpacked bytes.
  file->count_into(&progress.bytes_read);
  return list_compressed_tar_stream(*file, path, kind, progress, ram_budget, limits);
}

std::expected<TarListing, ArchiveReadError> list_compressed_tar_stream(
    ByteReader& archive, const std::filesystem::path& path, ArchiveKind kind,
    ArchiveProgress& progress, std::uint64_t ram_budget, const ArchiveLimits& limits) {
  const BudgetCounter budget = make_budget_counter(kHeaderBudgetBytes);
  auto decompressor = make_decompressor(kind, archive);
  if (!decompressor) return std::unexpected(decompressor.error());
  BudgetReader reader(*decompressor->reader, budget, limits.max_total_bytes);
  TarReader tar(reader);

  const std::function<bool()> cancelled = [&progress] { return progress.cancelled.load(); };
  std::vector<std::uint8_t> scratch(kCopyChunkBytes);
  TarWalkMap<HeldBody> walked;
  std::uint64_t count = 0;
  std::uint64_t names_total = 0;
  std::uint64_t kept_total = 0;
  std::uint64_t left_out_for_size = 0;
  std::optional<std::string> damage;
  std::uint64_t cut_size = 0;  // the size the header of the member the cut ends gives it
  for (;;) {
    if (cancelled()) return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::Cancelled));
    // Each header starts with a fresh allowance, so what one header used up is not charged to the
    // next. The allowance is lifted again before the body, where the entry, RAM and total limits
    // apply instead.
    budget->store(kHeaderBudgetBytes);
    auto next = tar.next();
    if (!next && is_cut_short(next.error())) {
      damage = next.error().text();
      break;
    }
    if (!next) return std::unexpected(ArchiveReadError::corrupt(next.error().text()));
    if (!*next) break;
    const TarMember& member = **next;
    // Every member counts here, wanted or not. The same number is later stored with a kept body as
    // its position in the walk.
    if (++count > limits.max_entries) return std::unexpected(corrupt(kTooManyEntries));
    budget->store(kUnlimitedBytes);

    TarWalkName name = tar_walk_name(member.path);
    const bool media =
        member.is_regular_file() && is_safe_entry_name(name.text) && is_media_entry_name(name.text);
    const bool wanted = media && member.size <= limits.max_entry_bytes;
    if (media && !wanted) ++left_out_for_size;
    // The stream cannot seek, so an unwanted body still has to be decompressed and dropped to
    // reach the next header.
    if (!wanted) {
      auto dropped = discard(tar.data(), member.size, cancelled, scratch);
      if (!dropped && is_cut_short(dropped.error())) {
        damage = dropped.error().text();
        break;
      }
      if (!dropped) return std::unexpected(io_error_to_read_error(dropped.error()));
      if (*dropped == CopyOutcome::Cancelled) {
        return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::Cancelled));
      }
      continue;
    }
    names_total += name.text.size();
    if (names_total > limits.max_metadata_bytes) return std::unexpected(corrupt(kTooManyEntries));
    const auto existing = walked.find(name.key);
    // A repeated name replaces the earlier body, so its size is taken off before the new one is
    // added: with 100 bytes kept, 30 of them under this name, a new body of 50 gives 120. The
    // subtraction cannot wrap, because the old body was added to the total earlier. A sum that
    // overflows becomes kUnlimitedBytes, as a wrapped one could look small enough to pass.
    const std::uint64_t old = existing == walked.end() ? 0 : existing->second.value.bytes.size();
    kept_total = kept_total - old;
    if (__builtin_add_overflow(kept_total, member.size, &kept_total)) kept_total = kUnlimitedBytes;
    // Tested on the size the header claims, before the memory for it is reserved.
    if (kept_total > ram_budget) {
      return std::unexpected(ArchiveReadError::too_large(kept_total, ram_budget));
    }
    Bytes body;
    if (!reserve_member_bytes(body, member.size)) {
      return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::OutOfMemory));
    }
    auto copied = copy_with_cancel(tar.data(), member.size, body, cancelled);
    if (!copied && !is_cut_short(copied.error())) {
      return std::unexpected(io_error_to_read_error(copied.error()));
    }
    if (copied && *copied == CopyOutcome::Cancelled) {
      return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::Cancelled));
    }
    // A cut shows up in two ways: the copy fails with an unexpected end, or it finishes without an
    // error but short of the header's size. Both end the walk, as no further header can follow.
    if (!copied || body.size() < member.size) {
      // Listed as cut off, in the place of an earlier member of its name.
      damage = copied ? std::string(source_texts::kEntryTruncated) : copied.error().text();
      walked.insert_or_assign(std::move(name.key), TarWalked<HeldBody>{count, {{}, true}});
      cut_size = member.size;
      break;
    }
    walked.insert_or_assign(std::move(name.key),
                            TarWalked<HeldBody>{count, {std::move(body), false}});
  }
  TarMemberMap<HeldBody> bodies = settle_tar_names(std::move(walked));

  // Read the stream to its end, so that the decompressor reaches and checks its trailer.
  budget->store(kUnlimitedBytes);
  // Skipped when the walk already met a cut. A cut found only here is recorded as damage too, but
  // the members already read are kept.
  while (!damage) {
    if (cancelled()) return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::Cancelled));
    auto got = reader.read(scratch);
    if (!got && is_cut_short(got.error())) {
      damage = got.error().text();
      break;
    }
    if (!got) return std::unexpected(io_error_to_read_error(got.error()));
    if (*got == 0) break;
  }
  // A cut before anything could be listed leaves nothing to show: the archive is damaged.
  if (damage && bodies.empty()) return std::unexpected(corrupt(*damage));

  TarListing listing;
  listing.archive_path = path;
  listing.bodies.emplace();
  listing.entries.reserve(bodies.size());
  listing.bodies->reserve(bodies.size());
  for (auto& [name, body] : bodies) {
    // The index is taken before the entry is added, so order runs 0, 1, 2 and so on. Entries and
    // bodies grow together, and one index must keep meaning the same member in both.
    listing.order.push_back(listing.entries.size());
    // A cut member has no bytes left to measure, so its size comes from the header: one declared
    // as 1,000 bytes and cut after 400 is listed as 1,000 with an empty body.
    listing.entries.push_back(
        TarEntry{name, body.cut ? cut_size : body.bytes.size(), 0, body.cut});
    listing.bodies->push_back(share_bytes(std::move(body.bytes)));
  }
  listing.left_out_for_size = left_out_for_size;
  listing.damage = std::move(damage);
  const std::uint64_t total = progress.total.load();
  const std::uint64_t read = progress.bytes_read.load();
  // Reading can stop before the last byte of the file, so the remainder is added to let progress
  // finish at its total: 990 read of 1,000 adds 10. The test keeps the unsigned subtraction from
  // wrapping when read is already at or past the total.
  if (read < total) progress.bytes_read.fetch_add(total - read);
  return listing;
}

}  // namespace rk::archive
