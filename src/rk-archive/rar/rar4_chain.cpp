/*
 * Walks the blocks of a RAR 4 archive from offset 7 and turns file headers into members, which
 * join solid groups in archive order. Each header is read twice: seven bytes to learn its size,
 * then the whole for its checksum. The position then moves past the header and its data. Names
 * known only in a legacy code page wait until the loop is over and are converted together.
 */
#include "rk-archive/rar/rar4_chain.h"

#include <array>
#include <cstring>

#include "rk-archive/legacy_names.h"
#include "rk-archive/little_endian.h"
#include "rk-archive/rar/rar_checksum.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {
namespace {

using Err = ArchiveReadError;

Err corrupt(std::string_view text) { return Err::corrupt(std::string(text)); }

constexpr std::uint8_t kSignature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// The names stored only in the writer's OEM code page, read together in the archive's one code
// page now that all are known.
void read_legacy_names(std::vector<RarGroup>& groups) {
  // The pointers and views reach into the groups, so the groups must not change until the loop
  // below has written the names back.
  std::vector<RarMember*> members;
  std::vector<std::string_view> stored;
  for (RarGroup& group : groups) {
    for (RarMember& member : group) {
      if (member.legacy_name.empty()) continue;
      members.push_back(&member);
      stored.push_back(member.legacy_name);
    }
  }
  std::vector<std::string> texts = legacy_names_to_utf8(stored);
  for (std::size_t i = 0; i < members.size(); ++i) {
    RarMember& member = *members[i];
    member.name = normalize_entry_name(texts[i]);
    member.name_safe = is_safe_entry_name(member.name);
    // A member with an unsafe name loses the name but stays in its group, because decoding a solid
    // group runs through the members in order.
    if (!member.name_safe) member.name.clear();
    member.legacy_name.clear();
  }
}

}  // namespace

std::expected<std::vector<RarGroup>, ArchiveReadError> walk_rar4_chain(RarWalk& walk) {
  std::array<std::uint8_t, 7> marker{};
  auto got = walk.read_at(0, marker);
  if (!got) return std::unexpected(Err::from_io(got.error()));
  if (*got < 7 || std::memcmp(marker.data(), kSignature, 7) != 0)
    return std::unexpected(corrupt(rar4_texts::kNotRar4));

  std::vector<RarGroup> groups;
  std::uint64_t file_headers = 0, name_bytes = 0;
  std::vector<std::uint8_t> header;
  std::uint64_t pos = 7;
  while (pos + 7 <= walk.file_size) {
    std::array<std::uint8_t, 7> base{};
    got = walk.read_at(pos, base);
    if (!got) return std::unexpected(Err::from_io(got.error()));
    if (*got < 7) break;
    const std::uint8_t type = base[2];
    const std::uint16_t flags = le16(&base[3]);
    const std::uint16_t head_size = le16(&base[5]);
    if (head_size < 7) return std::unexpected(corrupt(rar4_texts::kHeaderTooSmall));
    // A header that runs past the end of the file ends the walk, and the groups found so far are
    // still returned.
    if (pos + head_size > walk.file_size) break;
    header.resize(head_size);
    got = walk.read_at(pos, header);
    if (!got) return std::unexpected(Err::from_io(got.error()));
    if (*got < head_size) break;
    // The sum starts after the first two bytes, which hold the stored checksum itself.
    if ((rar_crc32(std::span(header).subspan(2)) & 0xFFFF) != le16(&header[0]))
      return std::unexpected(corrupt(rar4_texts::kHeaderChecksum));
    std::uint64_t data_size = 0;
    // With this flag a 32-bit data size follows the seven base bytes, so the header needs at least
    // 11.
    if (flags & 0x8000) {
      if (head_size < 11) return std::unexpected(corrupt(rar4_texts::kLongHeaderTooSmall));
      data_size = le32(&header[7]);
    }
    if (type == 0x73) {
      if (flags & 0x0001)
        return std::unexpected(Err::unsupported(std::string(rar_texts::kMultiVolume)));
      // The blocks after the main header are encrypted (RAR 3's -hp): not a chain to walk, and
      // no password opens it here.
      if (flags & 0x0080)
        return std::unexpected(Err::unsupported(std::string(rar_texts::kRar4EncryptedHeaders)));
    } else if (type == 0x74) {
      // Counted before parsing, so a header that yields no member uses up the limit too.
      if (++file_headers > walk.limits.max_entries)
        return std::unexpected(corrupt(kTooManyEntries));
      auto parsed = parse_rar4_file_header(header, flags, pos + head_size, walk.file_size);
      if (!parsed) return std::unexpected(parsed.error());
      if (auto* file = std::get_if<Rar4FileHeader>(&*parsed)) {
        // The parsed packed size replaces the 32-bit field read above, so that the step to the
        // next block covers the member's full data.
        data_size = file->packed_size;
        RarMember member;
        member.rar4 = true;
        member.name_safe = file->wanted;
        if (member.name_safe) {
          name_bytes += file->name.size();
          if (name_bytes > walk.limits.max_metadata_bytes)
            return std::unexpected(corrupt(kTooManyEntries));
          member.name = std::move(file->name);
          member.legacy_name = std::move(file->legacy_name);
        }
        member.checksum.crc = file->crc;
        member.data_offset = file->data_offset;
        member.packed_size = file->packed_size;
        member.unpacked_size = file->unpacked_size;
        member.stored = file->stored;
        // Stored data needs no decoder, so the version matters only for compressed members.
        member.unknown_format = !file->stored && file->version < 29;
        member.rar4_encrypted = file->encrypted;
        member.solid = file->solid;
        member.truncated = file->cut_off;
        join_rar_group(groups, std::move(member));
      }
    } else if (type == 0x7B) {
      break;
    }
    const std::uint64_t header_end = pos + head_size;
    // The complement is the largest value that can be added without wrapping: for a data size of
    // 2^64 - 50 it is 49, so a header ending at 100 is refused.
    if (header_end > ~data_size) return std::unexpected(corrupt(rar4_texts::kBlockOverruns));
    const std::uint64_t next = header_end + data_size;
    // The walk must move forward on each pass, or the loop would not end.
    if (next <= pos) return std::unexpected(corrupt(rar4_texts::kChainStalls));
    pos = next;
  }
  read_legacy_names(groups);
  return groups;
}

}  // namespace rk::archive
