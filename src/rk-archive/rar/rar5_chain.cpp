/*
 * Walks the blocks of a RAR 5 archive from offset 8, parses each header body through a cursor and
 * gathers the file headers into solid groups. Blocks are read plain until an encryption header
 * puts a key into the walk state; from then on each header is decrypted first. The walk's
 * password_verified flag decides how a bad encrypted header is reported: as PasswordRequired while
 * the password is unproven, as corruption afterwards. A block cut short by the end of the file
 * normally ends the chain quietly, with the groups found so far returned.
 */
#include "rk-archive/rar/rar5_chain.h"

#include <array>
#include <optional>

#include "rk-archive/little_endian.h"
#include "rk-archive/rar/rar_checksum.h"
#include "rk-archive/source_terms.h"
#include "rk-source/entry_names.h"
#include "rk-source/unicode_text.h"

namespace rk::archive {
namespace {

using Err = ArchiveReadError;

Err corrupt(std::string_view text) { return Err::corrupt(std::string(text)); }
Err password_required() { return Err::of(ArchiveReadErrorKind::PasswordRequired); }

// One header with its checksum, size field and any padding stripped, so that the body begins at
// the type field.
struct Block {
  std::vector<std::uint8_t> body;
  std::uint64_t next = 0;  // start of the block's data area
};

// Reads exactly n bytes at offset; false when the file ends first.
std::expected<bool, Err> read_exact(RarWalk& walk, std::uint64_t offset,
                                    std::span<std::uint8_t> out) {
  auto n = walk.read_at(offset, out);
  if (!n) return std::unexpected(Err::from_io(n.error()));
  return *n == out.size();
}

// An empty optional means that no complete block is left, which the caller takes as the end of the
// chain; an error means a read failure or a damaged header.
std::expected<std::optional<Block>, Err> read_plain_block(RarWalk& walk, std::uint64_t pos) {
  // Four checksum bytes and up to four bytes of the size field.
  std::array<std::uint8_t, 8> head{};
  auto n = walk.read_at(pos, head);
  if (!n) return std::unexpected(Err::from_io(n.error()));
  if (*n < 5) return std::nullopt;
  const auto size = read_rar_vint(std::span(head).first(*n), 4);
  if (!size) return std::nullopt;
  if (size->value > kMaxRar5HeaderBytes)
    return std::unexpected(corrupt(rar5_texts::kHeaderTooLarge));
  // A block at 8 with a one-byte size field of value 20 has its body at 13 and its data area at
  // 33.
  const std::uint64_t body_start = pos + 4 + size->length;
  if (body_start + size->value > walk.file_size) return std::nullopt;
  Block block;
  block.body.resize(static_cast<std::size_t>(size->value));
  auto full = read_exact(walk, body_start, block.body);
  if (!full) return std::unexpected(full.error());
  if (!*full) return std::nullopt;
  // The checksum covers the size field as well as the body. They lie in two buffers, so the second
  // call continues from the first result.
  std::uint32_t crc = rar_crc32(0, std::span(head).subspan(4, size->length));
  crc = rar_crc32(crc, block.body);
  if (crc != le32(head.data())) return std::unexpected(corrupt(rar5_texts::kHeaderChecksum));
  block.next = body_start + size->value;
  return block;
}

// An encrypted header: a 16-byte IV, then the header encrypted in whole blocks. Until the
// password is proven, a header that does not decrypt into a sound one means a wrong password.
std::expected<std::optional<Block>, Err> read_encrypted_block(RarWalk& walk, std::uint64_t pos,
                                                              const AesKey& key) {
  const bool unproven = !walk.password_verified;
  const auto refuse = [&](std::string_view text) -> std::unexpected<Err> {
    if (unproven) return std::unexpected(password_required());
    return std::unexpected(corrupt(text));
  };
  std::array<std::uint8_t, 16> iv{};
  auto full = read_exact(walk, pos, iv);
  if (!full) return std::unexpected(full.error());
  if (!*full) return std::nullopt;
  // The first cipher block is decrypted alone, because the header's length is known only from the
  // size field inside it.
  std::vector<std::uint8_t> plain(16);
  full = read_exact(walk, pos + 16, plain);
  if (!full) return std::unexpected(full.error());
  if (!*full) return std::nullopt;
  CbcDecryptor decryptor(key, iv);
  decryptor.decrypt_in_place(plain);
  const auto size = read_rar_vint(plain, 4);
  if (!size) return refuse(rar5_texts::kEncryptedHeaderUnreadable);
  if (size->value > kMaxRar5HeaderBytes) return refuse(rar5_texts::kHeaderTooLarge);
  const std::uint64_t header_end = 4 + size->length + size->value;
  // Rounds up to whole cipher blocks: a header end of 37 gives 48, while 48 stays 48.
  const std::uint64_t padded = (header_end + 15) / 16 * 16;
  // A wrong key produces a random size, so an overrun counts as a truncated archive only once the
  // password is proven.
  if (pos + 16 + padded > walk.file_size) {
    if (unproven) return std::unexpected(password_required());
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(padded));
  // Skips the IV and the cipher block already read. The resize above kept that block's plain text
  // at the front.
  full = read_exact(walk, pos + 32, std::span(plain).subspan(16));
  if (!full) return std::unexpected(full.error());
  if (!*full) return std::nullopt;
  // The same decryptor must go on here, since CBC needs the previous cipher block to decrypt the
  // next.
  decryptor.decrypt_in_place(std::span(plain).subspan(16));
  // The padding stays outside this span, so neither the checksum nor the body includes it.
  const auto header = std::span(plain).subspan(4, static_cast<std::size_t>(header_end - 4));
  if (rar_crc32(header) != le32(plain.data())) return refuse(rar5_texts::kHeaderChecksum);
  // A matching checksum shows that the key was right, so later failures are reported as damage.
  walk.password_verified = true;
  Block block;
  block.body.assign(header.begin() + static_cast<std::ptrdiff_t>(size->length), header.end());
  block.next = pos + 16 + padded;
  return block;
}

// What the walk carries from block to block. The header key has meaning only while
// headers_encrypted is set, and both counters run over the whole archive to be held against the
// walk's limits.
struct Walk5State {
  bool headers_encrypted = false;
  AesKey header_key{};
  std::uint64_t file_headers = 0;
  std::uint64_t name_bytes = 0;
};

// Checks a record's check value against the walk's password; no password is PasswordRequired.
std::expected<Rar5Keys, Err> verify_password(RarWalk& walk, const FileEncryption& record) {
  if (!walk.password) return std::unexpected(password_required());
  auto keys = walk.keys_for(record);
  if (!keys) return std::unexpected(keys.error());
  // A record without a check value leaves the password unproven. For encrypted headers the first
  // one that decrypts soundly then settles it.
  if (record.has_check) {
    if (keys->check != record.check) return std::unexpected(password_required());
    walk.password_verified = true;
  }
  return keys;
}

// The fields come in a fixed order, so those whose values are not kept, such as attributes, time
// and host, must still be read to move the cursor to the next one.
std::expected<void, Err> read_file_header(RarWalk& walk, Walk5State& state, HeaderCursor& cursor,
                                          std::span<const std::uint8_t> extra,
                                          std::uint64_t data_start, std::uint64_t data_size,
                                          std::vector<RarGroup>& groups) {
  // Directories count too, since they return only further down.
  if (++state.file_headers > walk.limits.max_entries)
    return std::unexpected(corrupt(kTooManyEntries));
  RarMember member;
  auto file_flags = read_field_vint(cursor);
  if (!file_flags) return std::unexpected(file_flags.error());
  auto unpacked = read_field_vint(cursor);
  if (!unpacked) return std::unexpected(unpacked.error());
  if (auto attributes = read_field_vint(cursor); !attributes)
    return std::unexpected(attributes.error());
  if (*file_flags & 0x0002) {
    if (auto mtime = read_field_u32(cursor); !mtime) return std::unexpected(mtime.error());
  }
  if (*file_flags & 0x0004) {
    auto crc = read_field_u32(cursor);
    if (!crc) return std::unexpected(crc.error());
    member.checksum.crc = *crc;
  }
  auto compression = read_field_vint(cursor);
  if (!compression) return std::unexpected(compression.error());
  if (auto host = read_field_vint(cursor); !host) return std::unexpected(host.error());
  auto name_length = read_field_vint(cursor);
  if (!name_length) return std::unexpected(name_length.error());
  auto name_bytes = take_field_bytes(cursor, *name_length);
  if (!name_bytes) return std::unexpected(name_bytes.error());
  member.name = normalize_entry_name(
      lossy_utf8({reinterpret_cast<const char*>(name_bytes->data()), name_bytes->size()}));

  if (!extra.empty()) {
    auto parsed = parse_file_extra(extra);
    if (!parsed) return std::unexpected(parsed.error());
    member.crypt = parsed->encryption;
    if (parsed->blake2sp) member.checksum.blake2sp = parsed->blake2sp;
  }
  // This comes before the directory return, so an encrypted directory entry also asks for a
  // password.
  if (member.crypt) {
    if (!walk.password) return std::unexpected(password_required());
    // One proven password is not checked again for later members. A record without a check value
    // passes here untested.
    if (!walk.password_verified && member.crypt->has_check) {
      if (auto keys = verify_password(walk, *member.crypt); !keys)
        return std::unexpected(keys.error());
    }
  }
  if (*file_flags & 0x0001) return {};  // a directory

  member.name_safe = is_safe_entry_name(member.name);
  if (member.name_safe) {
    state.name_bytes += member.name.size();
    if (state.name_bytes > walk.limits.max_metadata_bytes)
      return std::unexpected(corrupt(kTooManyEntries));
  } else {
    // The member still joins its group, but without a name.
    member.name.clear();
  }
  // The compression field packs the version in bits 0 to 5, the solid flag in bit 6, the method in
  // bits 7 to 9 and the dictionary in bits 10 to 13. For example, 0x1180 is version 0, not solid,
  // method 3, with a dictionary of 128 KiB << 4 = 2 MiB.
  member.stored = ((*compression >> 7) & 7) == 0;
  member.unknown_format = !member.stored && (*compression & 0x3F) != 0;
  member.solid = (*compression & 0x40) != 0;
  const unsigned dictionary_bits = static_cast<unsigned>((*compression >> 10) & 15);
  // The largest shift, 15, gives 4 GiB, which needs the 64-bit base.
  member.dictionary = std::uint64_t{131'072} << dictionary_bits;
  member.unpacked_size = *unpacked;
  member.data_offset = data_start;
  member.packed_size = data_size;
  // The end is capped at the largest value instead of wrapping round to a small offset that would
  // look complete.
  const std::uint64_t end = data_start > ~data_size ? ~std::uint64_t{0} : data_start + data_size;
  member.truncated = end > walk.file_size;
  join_rar_group(groups, std::move(member));
  return {};
}

// Success changes how the main loop reads the blocks that follow, so a second such header is
// refused rather than allowed to replace the key.
std::expected<void, Err> read_crypt_header(RarWalk& walk, Walk5State& state, HeaderCursor& cursor,
                                           bool& seen) {
  if (seen) return std::unexpected(corrupt(rar5_texts::kDuplicateCrypt));
  seen = true;
  auto record = parse_encryption_fields(cursor, false);
  if (!record) return std::unexpected(record.error());
  auto keys = verify_password(walk, *record);
  if (!keys) return std::unexpected(keys.error());
  state.headers_encrypted = true;
  state.header_key = keys->key;
  return {};
}

}  // namespace

std::expected<std::vector<RarGroup>, ArchiveReadError> walk_rar5_chain(RarWalk& walk) {
  std::vector<RarGroup> groups;
  Walk5State state;
  bool crypt_seen = false;
  // The first block follows the 8-byte signature, whose content is not checked here.
  std::uint64_t pos = 8;
  while (pos + 5 <= walk.file_size) {
    // Chosen anew for each block, because the encryption header is itself plain and the blocks
    // after it are not.
    auto read = state.headers_encrypted ? read_encrypted_block(walk, pos, state.header_key)
                                        : read_plain_block(walk, pos);
    if (!read) return std::unexpected(read.error());
    if (!*read) break;
    const Block& block = **read;
    HeaderCursor cursor{block.body, 0};
    auto type = read_field_vint(cursor);
    if (!type) return std::unexpected(type.error());
    auto flags = read_field_vint(cursor);
    if (!flags) return std::unexpected(flags.error());
    std::uint64_t extra_size = 0, data_size = 0;
    if (*flags & 0x0001) {
      auto size = read_field_vint(cursor);
      if (!size) return std::unexpected(size.error());
      extra_size = *size;
    }
    if (*flags & 0x0002) {
      auto size = read_field_vint(cursor);
      if (!size) return std::unexpected(size.error());
      data_size = *size;
    }
    // Must come before the call to last, which is undefined for a count larger than the span.
    if (extra_size > block.body.size())
      return std::unexpected(corrupt(rar5_texts::kExtraAreaOverruns));
    // The extra area lies at the end of the body, so it is cut from the back while the cursor
    // reads from the front.
    const auto extra = std::span(block.body).last(static_cast<std::size_t>(extra_size));

    bool end = false;
    switch (*type) {
      case 1: {  // main archive header
        auto archive_flags = read_field_vint(cursor);
        if (!archive_flags) return std::unexpected(archive_flags.error());
        if (*archive_flags & 0x0001)
          return std::unexpected(Err::unsupported(std::string(rar_texts::kMultiVolume)));
        break;
      }
      case 2:
        // The member's data begins where the header block ends, so block.next serves as its data
        // offset.
        if (auto file = read_file_header(walk, state, cursor, extra, block.next, data_size, groups);
            !file)
          return std::unexpected(file.error());
        break;
      case 4:
        if (auto crypt = read_crypt_header(walk, state, cursor, crypt_seen); !crypt)
          return std::unexpected(crypt.error());
        break;
      case 5:
        end = true;
        break;
      // Their content is ignored, but the data size read above still carries the walk past them.
      default:  // service headers and unknown types
        break;
    }
    if (end) break;
    // Tests for overflow before adding, since the complement of data_size is the most that can be
    // added to it without wrapping.
    if (block.next > ~data_size) return std::unexpected(corrupt(rar5_texts::kBlockOverruns));
    const std::uint64_t next = block.next + data_size;
    if (next <= pos) return std::unexpected(corrupt(rar5_texts::kChainStalls));
    pos = next;
  }
  return groups;
}

}  // namespace rk::archive
