#pragma once
// The field readers with which the RAR listing takes RAR 4 and RAR 5 headers apart: the RAR 5
// variable-length integer, fixed-width fields, the RAR 5 extra-area records of a file header
// (encryption and BLAKE2sp hash), the RAR 4 file header with its Unicode name, and the scan of
// the block framing of RAR 5 compressed data that finds where a member's stream ends.
//
// Every failure is an ArchiveReadError of kind Corrupt or Unsupported with its text. Pure
// functions; callable from any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"

namespace rk::archive {

namespace rar_texts {
inline constexpr std::string_view kNotRar = "not a RAR archive";
inline constexpr std::string_view kVersionUnsupported =
    "This RAR archive uses a format version that is not supported yet.";
inline constexpr std::string_view kMultiVolume = "Multi-volume RAR archives are not supported yet.";
inline constexpr std::string_view kEncryptionVersion =
    "This RAR archive uses an encryption version that is not supported yet.";
inline constexpr std::string_view kRar4EncryptedHeaders =
    "This RAR archive is password protected, and RAR4 encryption is not supported yet.";
inline constexpr std::string_view kTruncatedField = "truncated RAR header field";
inline constexpr std::string_view kTruncatedExtra = "truncated RAR extra record";
inline constexpr std::string_view kExtraOverruns = "RAR extra record overruns header";
inline constexpr std::string_view kExtraStalls = "RAR extra record does not advance";
inline constexpr std::string_view kKdfCost = "RAR encryption KDF cost out of range";
inline constexpr std::string_view kTruncatedRar4Header = "truncated RAR4 file header";
}  // namespace rar_texts

struct RarVint {
  std::uint64_t value = 0;
  std::size_t length = 0;  // 1..10 bytes
};

// The RAR 5 variable-length integer at bytes[position]: 7 bits a byte, lowest group first, the
// top bit set while another byte follows; a tenth byte gives only its lowest bit (bit 63). None
// when the bytes end first or a tenth byte still has its top bit.
std::optional<RarVint> read_rar_vint(std::span<const std::uint8_t> bytes, std::size_t position);

// The bytes of one header or record, read front to back.
struct HeaderCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;

  std::size_t remaining() const { return bytes.size() - position; }
};

// The next n bytes, or Corrupt "truncated RAR header field".
std::expected<std::span<const std::uint8_t>, ArchiveReadError> take_field_bytes(
    HeaderCursor& cursor, std::uint64_t n);
// The next 4 bytes little-endian, or Corrupt "truncated RAR header field".
std::expected<std::uint32_t, ArchiveReadError> read_field_u32(HeaderCursor& cursor);
// The next vint, or Corrupt "truncated RAR header field".
std::expected<std::uint64_t, ArchiveReadError> read_field_vint(HeaderCursor& cursor);

inline constexpr std::uint8_t kMaxKdfCount = 24;

// The RAR 5 file encryption record (extra record type 1).
struct FileEncryption {
  std::uint8_t kdf_count = 0;  // log2 of the PBKDF2 iteration count, at most 24
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 16> iv{};
  bool has_check = false;
  std::array<std::uint8_t, 8> check{};
  // The member's checksums are stored converted with the password's hash key.
  bool use_mac = false;
};

using Blake2Digest = std::array<std::uint8_t, 32>;

// What the listing reads from a RAR 5 file header's extra area.
struct FileExtra {
  std::optional<FileEncryption> encryption;
  std::optional<Blake2Digest> blake2sp;  // hash record (type 2) of hash kind 0
};

// Walks the records of an extra area. Errors in the records up to and including the first
// encryption record end the open; after it the walk only looks for the hash record and stops
// quietly at anything malformed.
std::expected<FileExtra, ArchiveReadError> parse_file_extra(std::span<const std::uint8_t> area);

// The archive encryption header's record or a file encryption record's body after its type:
// version, flags, KDF count, salt, then (file records only) the IV, then the optional check
// value. Shared by both readers.
std::expected<FileEncryption, ArchiveReadError> parse_encryption_fields(HeaderCursor& cursor,
                                                                        bool with_iv);

// A RAR 4 file header, parsed.
struct Rar4FileHeader {
  std::string name;         // normalised text
  std::string legacy_name;  // see rar4_legacy_name; empty for a name in a declared encoding
  std::uint32_t crc = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
  bool stored = false;
  std::uint8_t version = 0;  // UNP_VER: 29 and above is the RAR 2.9 format
  bool encrypted = false;
  bool wanted = false;  // the name passed is_safe_entry_name
  bool solid = false;
  bool cut_off = false;
};

struct Rar4Directory {};

// header: the whole header block (HEAD_SIZE bytes from its start). A directory answers
// Rar4Directory.
std::expected<std::variant<Rar4FileHeader, Rar4Directory>, ArchiveReadError> parse_rar4_file_header(
    std::span<const std::uint8_t> header, std::uint16_t head_flags, std::uint64_t data_offset,
    std::uint64_t file_size);

// The name of a RAR 4 name field as UTF-8. With the Unicode flag and a zero byte inside, the
// encoded UTF-16 name behind the zero byte is decoded against the bytes before it; with the flag
// and no zero byte the field is UTF-8; without the flag the bytes are taken as they are. Bytes
// that are not UTF-8 become U+FFFD.
std::string rar4_name_text(std::span<const std::uint8_t> field, bool unicode_flag);

// The bytes of a RAR 4 name field when the name is only there in the writer's OEM code page
// (no Unicode form decodes) and they are not UTF-8; empty otherwise. The chain walk reads these
// names of one archive together in one code page (legacy_names.h) once it has found them all.
std::string rar4_legacy_name(std::span<const std::uint8_t> field, bool unicode_flag);

// One step of the framing walk at data[0..]: the header's full length plus its block size, and
// whether the block is the member's last. None when the header is invalid. needs_more: the
// header itself is not complete in data.
struct FramingStep {
  bool needs_more = false;
  bool valid = false;
  bool last = false;
  std::uint64_t advance = 0;  // header length + block size
};
FramingStep rar5_framing_step(std::span<const std::uint8_t> data);

}  // namespace rk::archive
