/*
 * Builds the listing of a RAR file from its marker to the sorted entries. read_rar makes one
 * RarWalk, which carries the file, limits, progress and password state through every step, and
 * list_rar runs the steps: walk the chain for the marker's format, add up the solid groups, fill
 * one RarMemberMap group by group, probe the password, and move the map into entries. The size
 * check must come before the groups, because they are decoded as they are stored, and the probe
 * after them, because it picks from the finished map. An error from the chain or a group ends the
 * listing, while a member in an unsupported form only gets a RarUnavailable record.
 */
#include "rk-archive/rar/rar_archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "rk-archive/rar/rar4_chain.h"
#include "rk-archive/rar/rar5_chain.h"
#include "rk-archive/rar/rar_member_reader.h"
#include "rk-archive/rar/rar_solid_group.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {
namespace {

using Err = ArchiveReadError;

// ~b is the largest value that still fits beside b. With b = 1, a = 2^64 - 2 gives the exact sum
// 2^64 - 1, and one more is held there instead of wrapping to 0.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > ~b ? ~std::uint64_t{0} : a + b;
}

// A member that stands alone: its data stays in the file and is decoded at each read.
std::expected<void, Err> store_single(const RarMember& m, RarWalk& walk, RarMemberMap& map) {
  // A lone member with an unsafe name or cut-off data gets no record at all, and this counts as
  // success.
  if (!m.name_safe || m.truncated) return {};
  // The empty reason is a placeholder: each path below sets data before the record goes into the
  // map.
  RarRecord record{m.checksum, RarUnavailable{}, m.unpacked_size};
  if (m.rar4_encrypted) {
    record.data = RarUnavailable{rar_unavailable::kRar4Encrypted};
    insert_rar_entry(map, m.name, std::move(record));
    return {};
  }
  RarOnDisk disk;
  disk.stored = m.stored;
  disk.rar3 = m.rar4;
  disk.data_offset = m.data_offset;
  disk.packed_size = m.packed_size;
  // The window stays 0 for RAR 4, so the window limit further down can only reject RAR 5 members.
  if (!m.rar4) disk.window = rar5_window_for(m.dictionary, m.unpacked_size);
  if (m.crypt) {
    auto key = walk.member_key_for(*m.crypt);
    if (!key) return std::unexpected(key.error());
    disk.encrypted = true;
    disk.key = key->first;
    disk.iv = key->second;
    // The stored checksum of such a member is converted with the hash key, so the key has to
    // travel with the record for the comparison at read time.
    if (m.crypt->use_mac) {
      auto keys = walk.keys_for(*m.crypt);  // answered from the cache
      if (!keys) return std::unexpected(keys.error());
      record.checksum.mac_key = keys->hash_key;
    }
  }
  if (disk.window > kMaxRarWindow || m.unknown_format) {
    record.data = RarUnavailable{rar_unavailable::kUnsupportedFeature};
  } else {
    record.data = disk;
  }
  insert_rar_entry(map, m.name, std::move(record));
  return {};
}

// Decides how far a group can be decoded, and expects at least one member in it. Members of a
// solid group build on those before them, so a member that cannot be decoded takes all later ones
// with it. For members A, B, C, D with C in an unknown format and D truncated, D is marked cut
// off, C unsupported, and only A and B are decoded.
std::expected<void, Err> store_group(const RarGroup& group, RarWalk& walk, RarMemberMap& map) {
  if (group.size() == 1) return store_single(group.front(), walk, map);
  const bool rar4 = group.front().rar4;
  if (rar4 && std::any_of(group.begin(), group.end(),
                          [](const RarMember& m) { return m.rar4_encrypted; })) {
    mark_group_members(group.begin(), group.end(), rar_unavailable::kRar4Encrypted, map);
    return {};
  }
  // A stored member of no bytes holds nothing that could upset the group's stream.
  if (std::any_of(group.begin(), group.end(),
                  [](const RarMember& m) { return m.stored && !m.empty(); })) {
    mark_group_members(group.begin(), group.end(), rar_unavailable::kStoredInSolid, map);
    return {};
  }
  // When nothing is truncated, cut is the end and the marked range is empty.
  const auto cut =
      std::find_if(group.begin(), group.end(), [](const RarMember& m) { return m.truncated; });
  mark_group_members(cut, group.end(), rar_unavailable::kCutOff, map);
  // From a member in a format the decoders do not know, nothing more can be decoded.
  const auto unknown =
      std::find_if(group.begin(), cut, [](const RarMember& m) { return m.unknown_format; });
  mark_group_members(unknown, cut, rar_unavailable::kUnsupportedFeature, map);
  // With no member before the unknown one there is nothing left to decode.
  if (unknown == group.begin()) return {};
  const std::vector<RarMember> prefix(group.begin(), unknown);
  return rar4 ? decode_rar4_group(prefix, walk, map) : decode_solid_group(prefix, walk, map);
}

// With a password no check value confirmed, decodes the smallest encrypted single member that
// carries a checksum: a wrong password shows there as damage, which means PasswordRequired.
std::expected<void, Err> probe_password(RarWalk& walk, const RarMemberMap& map) {
  if (!walk.password || walk.password_verified) return {};
  const RarRecord* probe = nullptr;
  for (const auto& [key, record] : map.members) {
    const auto* disk = std::get_if<RarOnDisk>(&record.data);
    if (!disk || !disk->encrypted || record.checksum.empty()) continue;
    // The strict comparison keeps the first of equally small members in name order, and the
    // smallest one keeps the extra decoding short.
    if (!probe || record.size < probe->size) probe = &record;
  }
  if (!probe) return {};
  auto read =
      read_rar_member(walk.file, std::get<RarOnDisk>(probe->data), probe->size, probe->checksum);
  if (read) {
    walk.password_verified = true;
    return {};
  }
  switch (read.error().kind()) {
    case IoErrorKind::InvalidData:
    case IoErrorKind::UnexpectedEof:
    case IoErrorKind::Other:
      return std::unexpected(Err::of(ArchiveReadErrorKind::PasswordRequired));
    // These outcomes say nothing about the password, so the open goes on with password_verified
    // still false.
    case IoErrorKind::Unsupported:
    case IoErrorKind::OutOfMemory:
      return {};
    default:
      return std::unexpected(Err::from_io(read.error()));
  }
}

std::expected<RarListing, Err> list_rar(RarWalk& walk) {
  std::array<std::uint8_t, 8> marker{};
  auto got = walk.read_at(0, marker);
  if (!got) return std::unexpected(Err::from_io(got.error()));
  static constexpr std::uint8_t kStart[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
  // Seven bytes are enough for the RAR 4 marker, while the RAR 5 branch below asks for all eight.
  if (*got < 7 || std::memcmp(marker.data(), kStart, 6) != 0)
    return std::unexpected(Err::corrupt(std::string(rar_texts::kNotRar)));
  std::expected<std::vector<RarGroup>, Err> groups;
  if (marker[6] == 0x00) {
    groups = walk_rar4_chain(walk);
  } else if (marker[6] == 0x01 && *got == 8) {
    groups = walk_rar5_chain(walk);
  } else {
    return std::unexpected(Err::unsupported(std::string(rar_texts::kVersionUnsupported)));
  }
  if (!groups) return std::unexpected(groups.error());

  std::uint64_t total = 0;
  for (const RarGroup& group : *groups) {
    // Groups of one are not decoded during the open, so they count neither towards the limit nor
    // towards the progress total.
    if (group.size() < 2) continue;
    for (const RarMember& m : group)
      if (!m.truncated) total = saturating_add(total, m.unpacked_size);
  }
  if (total > walk.limits.max_total_bytes)
    return std::unexpected(Err::corrupt(std::string(kExpandsPastLimit)));
  walk.progress.total.store(total, std::memory_order_relaxed);

  RarMemberMap map;
  for (const RarGroup& group : *groups)
    if (auto stored = store_group(group, walk, map); !stored)
      return std::unexpected(stored.error());
  if (auto probed = probe_password(walk, map); !probed) return std::unexpected(probed.error());

  RarListing listing;
  listing.entries = collect_entries(std::move(map));
  // The order holds indices into listing.entries, so the entries must be in place first.
  listing.order =
      build_item_order(listing.entries, walk.filter, walk.limits, listing.left_out_for_size);
  return listing;
}

}  // namespace

std::expected<RarListing, ArchiveReadError> read_rar(const rk::platform::ReadOnlyFile& file,
                                                     std::uint64_t file_size, RarNameFilter filter,
                                                     ArchiveProgress& progress,
                                                     std::uint64_t budget,
                                                     std::optional<std::string_view> password,
                                                     const ArchiveLimits& limits) {
  // Code further down, such as the crypto contexts, throws bad_alloc; callers get it as an error
  // value instead.
  try {
    RarWalk walk(file, file_size, filter, progress, budget, password, limits);
    return list_rar(walk);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Err::of(ArchiveReadErrorKind::OutOfMemory));
  }
}

}  // namespace rk::archive
