/*
 * Decodes the parts of RAR headers from bytes already in memory, for both the RAR 5 and the RAR 4
 * layout. RAR 5 fields are read through a cursor that moves forward only when a read succeeds, so
 * the parsers chain reads in file order and pass on the first error. The file extra area is split
 * into records, and its encryption record goes to the same field parser that can also read one
 * without an IV. RAR 4 headers use fixed offsets instead and yield either a file, with its name
 * decoded and checked, or a directory.
 */
#include "rk-archive/rar/rar_headers.h"

#include <algorithm>
#include <cstring>

#include "rk-archive/little_endian.h"
#include "rk-archive/rar/rar4_unicode_name.h"
#include "rk-archive/source_terms.h"
#include "rk-source/entry_names.h"
#include "rk-source/unicode_text.h"

namespace rk::archive {
namespace {

ArchiveReadError corrupt(std::string_view text) {
  return ArchiveReadError::corrupt(std::string(text));
}

}  // namespace

// Each byte gives 7 bits, lowest group first, and its top bit says that another follows: AC 02 is
// 0x2C + (2 << 7) = 300 with length 2. Input that ends too early, or a start at or past the end,
// gives nullopt.
std::optional<RarVint> read_rar_vint(std::span<const std::uint8_t> bytes, std::size_t position) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < 10; ++k) {
    if (position + k >= bytes.size()) return std::nullopt;
    const std::uint8_t byte = bytes[position + k];
    // Nine bytes hold 63 bits, so only the lowest bit of the tenth still fits. A tenth byte that
    // asks for another is refused.
    if (k == 9) {
      if (byte & 0x80) return std::nullopt;
      value |= std::uint64_t{byte & 1u} << 63;
      return RarVint{value, 10};
    }
    value |= std::uint64_t{byte & 0x7Fu} << (7 * k);
    if (!(byte & 0x80)) return RarVint{value, k + 1};
  }
  return std::nullopt;
}

std::expected<std::span<const std::uint8_t>, ArchiveReadError> take_field_bytes(
    HeaderCursor& cursor, std::uint64_t n) {
  // Compared in 64 bits before the cast, so a huge n can't shrink to a small size_t. On failure
  // the cursor stays where it was; on success the result is a view into the header, which must
  // outlive it.
  if (n > cursor.remaining()) return std::unexpected(corrupt(rar_texts::kTruncatedField));
  auto field = cursor.bytes.subspan(cursor.position, static_cast<std::size_t>(n));
  cursor.position += static_cast<std::size_t>(n);
  return field;
}

std::expected<std::uint32_t, ArchiveReadError> read_field_u32(HeaderCursor& cursor) {
  auto field = take_field_bytes(cursor, 4);
  if (!field) return std::unexpected(field.error());
  return le32(field->data());
}

std::expected<std::uint64_t, ArchiveReadError> read_field_vint(HeaderCursor& cursor) {
  const auto vint = read_rar_vint(cursor.bytes, cursor.position);
  if (!vint) return std::unexpected(corrupt(rar_texts::kTruncatedField));
  cursor.position += vint->length;
  return vint->value;
}

std::expected<FileEncryption, ArchiveReadError> parse_encryption_fields(HeaderCursor& cursor,
                                                                        bool with_iv) {
  FileEncryption record;
  auto version = read_field_vint(cursor);
  if (!version) return std::unexpected(version.error());
  if (*version != 0)
    return std::unexpected(
        ArchiveReadError::unsupported(std::string(rar_texts::kEncryptionVersion)));
  auto flags = read_field_vint(cursor);
  if (!flags) return std::unexpected(flags.error());
  auto count = take_field_bytes(cursor, 1);
  if (!count) return std::unexpected(count.error());
  // The count comes from the archive and sets the cost of deriving a key, so it is limited before
  // anyone can use it.
  if ((*count)[0] > kMaxKdfCount) return std::unexpected(corrupt(rar_texts::kKdfCost));
  record.kdf_count = (*count)[0];
  auto salt = take_field_bytes(cursor, 16);
  if (!salt) return std::unexpected(salt.error());
  std::copy(salt->begin(), salt->end(), record.salt.begin());
  if (with_iv) {
    auto iv = take_field_bytes(cursor, 16);
    if (!iv) return std::unexpected(iv.error());
    std::copy(iv->begin(), iv->end(), record.iv.begin());
  }
  record.has_check = (*flags & 0x01) != 0;
  record.use_mac = (*flags & 0x02) != 0;
  if (record.has_check) {
    // 8 bytes of check value and 4 of its checksum, which is not needed.
    auto check = take_field_bytes(cursor, 12);
    if (!check) return std::unexpected(check.error());
    std::copy_n(check->begin(), 8, record.check.begin());
  }
  return record;
}

std::expected<FileExtra, ArchiveReadError> parse_file_extra(std::span<const std::uint8_t> area) {
  FileExtra extra;
  std::size_t position = 0;
  while (position < area.size()) {
    // Until an encryption record has been read, a malformed record is an error. After that the
    // loop just ends, and what was read so far is returned.
    const bool strict = !extra.encryption;
    const auto size = read_rar_vint(area, position);
    if (!size) {
      if (!strict) break;
      return std::unexpected(corrupt(rar_texts::kTruncatedExtra));
    }
    const std::uint64_t start = position + size->length;
    // Written as a subtraction because start plus a size near 2^64 would wrap round. The size was
    // read inside the area, so start is at most area.size() and the difference can't go below
    // zero.
    if (size->value > area.size() - start) {
      if (!strict) break;
      return std::unexpected(corrupt(rar_texts::kExtraOverruns));
    }
    if (size->value == 0) {
      if (!strict) break;
      return std::unexpected(corrupt(rar_texts::kExtraStalls));
    }
    const auto record = area.subspan(start, static_cast<std::size_t>(size->value));
    // Moved on before the record is parsed, so each continue below goes to the next record, and
    // unknown types or unread bytes at a record's end are skipped.
    position = static_cast<std::size_t>(start + size->value);
    const auto type = read_rar_vint(record, 0);
    if (!type) {
      if (!strict) break;
      return std::unexpected(corrupt(rar_texts::kTruncatedExtra));
    }
    HeaderCursor cursor{record, type->length};
    if (type->value == 1 && !extra.encryption) {
      auto encryption = parse_encryption_fields(cursor, true);
      if (!encryption) return std::unexpected(encryption.error());
      extra.encryption = *encryption;
    } else if (type->value == 2 && !extra.blake2sp) {
      auto kind = read_field_vint(cursor);
      // Another kind of hash, or one that can't be read, leaves blake2sp unset and is no error,
      // even in strict mode.
      if (!kind || *kind != 0) continue;
      auto digest = take_field_bytes(cursor, 32);
      if (!digest) {
        if (!strict) break;
        continue;
      }
      extra.blake2sp.emplace();
      std::copy(digest->begin(), digest->end(), extra.blake2sp->begin());
    }
  }
  return extra;
}

// With the flag set, the field holds plain bytes, a zero and the encoded form. If decoding gives
// nothing, the plain part is used; without a zero the whole field is taken as the name.
std::string rar4_name_text(std::span<const std::uint8_t> field, bool unicode_flag) {
  const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  if (unicode_flag && zero != field.end()) {
    const auto ascii = field.first(static_cast<std::size_t>(zero - field.begin()));
    const auto encoded = field.subspan(ascii.size() + 1);
    std::string decoded = decode_rar4_unicode_name(ascii, encoded);
    if (!decoded.empty()) return decoded;
    return lossy_utf8({reinterpret_cast<const char*>(ascii.data()), ascii.size()});
  }
  return lossy_utf8({reinterpret_cast<const char*>(field.data()), field.size()});
}

// Returns the raw name bytes only if they are not valid UTF-8 and no Unicode form could be
// decoded. An empty result means that the text from rar4_name_text needs no other code page.
std::string rar4_legacy_name(std::span<const std::uint8_t> field, bool unicode_flag) {
  std::span<const std::uint8_t> plain = field;
  if (unicode_flag) {
    const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (zero == field.end()) return {};  // UTF-8
    plain = field.first(static_cast<std::size_t>(zero - field.begin()));
    if (!decode_rar4_unicode_name(plain, field.subspan(plain.size() + 1)).empty()) return {};
  }
  const std::string_view bytes(reinterpret_cast<const char*>(plain.data()), plain.size());
  return is_valid_utf8(bytes) ? std::string() : std::string(bytes);
}

std::expected<std::variant<Rar4FileHeader, Rar4Directory>, ArchiveReadError> parse_rar4_file_header(
    std::span<const std::uint8_t> header, std::uint16_t head_flags, std::uint64_t data_offset,
    std::uint64_t file_size) {
  if (header.size() < 32) return std::unexpected(corrupt(rar_texts::kTruncatedRar4Header));
  const bool large = (head_flags & 0x0100) != 0;
  if (large && header.size() < 40) return std::unexpected(corrupt(rar_texts::kTruncatedRar4Header));
  const std::size_t name_start = large ? 40 : 32;
  const std::size_t name_size = std::size_t{header[26]} | std::size_t{header[27]} << 8;
  if (name_start + name_size > header.size())
    return std::unexpected(corrupt(rar_texts::kTruncatedRar4Header));
  // All three bits set mark a directory. This comes before the split test, so a directory is
  // returned whatever its split bits say.
  if ((head_flags & 0x00E0) == 0x00E0) return Rar4Directory{};
  if (head_flags & 0x0003)
    return std::unexpected(ArchiveReadError::unsupported(std::string(rar_texts::kMultiVolume)));

  Rar4FileHeader file;
  const auto field = header.subspan(name_start, name_size);
  file.name = normalize_entry_name(rar4_name_text(field, (head_flags & 0x0200) != 0));
  file.legacy_name = rar4_legacy_name(field, (head_flags & 0x0200) != 0);
  // Judged on the normalized name, the one that is kept, not on the raw field.
  file.wanted = is_safe_entry_name(file.name);
  file.packed_size = le32(&header[7]);
  file.unpacked_size = le32(&header[11]);
  if (large) {
    file.packed_size |= std::uint64_t{le32(&header[32])} << 32;
    file.unpacked_size |= std::uint64_t{le32(&header[36])} << 32;
  }
  file.crc = le32(&header[16]);
  file.stored = header[25] == 0x30;
  file.version = header[24];
  file.encrypted = (head_flags & 0x0004) != 0;
  file.solid = (head_flags & 0x0010) != 0;
  file.data_offset = data_offset;
  // Stops at the largest 64-bit value when the sum would wrap, since a wrapped end would look
  // small and hide that the data runs past the file.
  const std::uint64_t end =
      data_offset > ~file.packed_size ? ~std::uint64_t{0} : data_offset + file.packed_size;
  file.cut_off = end > file_size;
  return file;
}

// Three results are possible: needs_more when the header is not all there, valid with the distance
// to the next block, or neither for a bad header.
FramingStep rar5_framing_step(std::span<const std::uint8_t> data) {
  FramingStep step;
  if (data.size() < 2) {
    step.needs_more = true;
    return step;
  }
  const std::uint8_t flags = data[0];
  const std::size_t size_bytes = ((flags >> 3) & 7) + 1;
  if (size_bytes > 3) return step;
  if (data.size() < 2 + size_bytes) {
    step.needs_more = true;
    return step;
  }
  // For 48 03 10 01 the flags give 2 size bytes, and 5A ^ 48 ^ 10 ^ 01 = 03 matches the second
  // byte. The block size is 0x0110 = 272, bit 0x40 marks the last block, and advance is 2 + 2 +
  // 272 = 276.
  std::uint8_t check = 0x5A ^ flags;
  std::uint64_t block_size = 0;
  for (std::size_t i = 0; i < size_bytes; ++i) {
    check ^= data[2 + i];
    block_size |= std::uint64_t{data[2 + i]} << (8 * i);
  }
  if (check != data[1] || block_size == 0) return step;
  step.valid = true;
  step.last = (flags & 0x40) != 0;
  // Counted from the start of this header and not compared with data.size(), so it may point past
  // the bytes given.
  step.advance = 2 + size_bytes + block_size;
  return step;
}

}  // namespace rk::archive
