#pragma once
// ZipArchive: one opened view of a ZIP file through libzip (its parsed central directory and its
// own file handle), and ZipMember, one member being decompressed (and decrypted, with PKWARE or
// WinZip AES, when a password is given). libzip does the parsing, the lookup, and for most
// members the decryption, the decompression and the CRC check at the end. Members under
// traditional PKWARE encryption are read by our own PkwareMemberReader instead, whatever their
// method, because libzip's decoder for them keeps an unwiped copy of the password: their
// password never reaches libzip. WinZip AES stays on libzip, which wipes its copy. Members whose
// method libzip does not decompress (LZMA, zstd, XZ, PPMd) are decompressed by our own readers
// from the stored bytes libzip hands over (ZipDecodedMember). libzip reads the file through our
// own handle, with the UTF-8 flags our directory walk hides from it.
//
// Failures keep libzip's error code beside the I/O error made from it, so that callers can tell
// a password problem from damage. A view and its members are used by one thread at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_local_headers.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/item_source.h"
#include "rk-source/secure_string.h"

struct zip;
struct zip_error;
struct zip_file;
struct zip_stat;

namespace rk::archive {

struct ZipFailure {
  IoError error;
  int zip_code = 0;  // libzip's ZIP_ER_* value; 0 when the failure is not libzip's

  // A missing or wrong password; or for an encrypted member, decrypted data that fail to
  // decompress or fail their CRC. A wrong ZipCrypto password passes the header's one-byte
  // check one time in 256, and only the data after it tell it from the right one.
  bool is_password_problem(bool encrypted) const;
};

// The failure libzip gives for one of its ZIP_ER_* codes, with libzip's text; system_code is the
// zlib error of ZIP_ER_ZLIB.
ZipFailure zip_failure(int zip_code, int system_code = 0);

// A libzip error as our failure: a system error keeps the system's code and text.
ZipFailure zip_error_failure(zip_error* error);

// What libzip tells of a member (its name comes from our own walk of the directory).
struct ZipMemberInfo {
  std::uint64_t size = 0;  // uncompressed size from the central directory
  bool encrypted = false;  // general-purpose flag bit 0
  // WinZip AES in its AE-2 form: the central directory's CRC is 0 and the data are checked by
  // their authentication code only.
  bool aes_without_crc = false;
};

class ZipMember;
class PkwareMemberReader;
class ZipDecodedMember;

class ZipArchive {
 public:
  // File-system failures are the system's error; a file libzip refuses is InvalidData with
  // libzip's text (a spanned archive: "Multi-disk zip archives not supported"). directory: the
  // archive's central directory as our walk read it, shared by all its views; a ZipCrypto
  // member without its record is refused as inconsistent.
  static std::expected<std::unique_ptr<ZipArchive>, ZipFailure> open(
      const std::filesystem::path& path, std::shared_ptr<const ZipCentralDirectory> directory);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  std::uint64_t member_count() const;
  std::expected<ZipMemberInfo, ZipFailure> member_info(std::uint64_t index) const;
  // The member ready to be read; the password is used only for an encrypted member. A
  // ZipCrypto member with a wrong password fails here (ZIP_ER_WRONGPASSWD), without one
  // ZIP_ER_NOPASSWD.
  std::expected<std::unique_ptr<ZipMember>, ZipFailure> open_member(std::uint64_t index,
                                                                    const SecureString* password);
  // Checks a WinZip AES member's authentication code against its stored data. libzip compares
  // an AE-2 member's CRC with the 0 the directory records, so reading such a member to its end
  // always fails; this check takes the place of that end.
  std::expected<void, ZipFailure> verify_aes_authentication(std::uint64_t index,
                                                            const SecureString& password);

 private:
  ZipArchive(rk::platform::ReadOnlyFile file, std::shared_ptr<const ZipCentralDirectory> directory)
      : file_(std::move(file)), directory_(std::move(directory)) {}
  // The member's stored bytes, neither decrypted nor decompressed (libzip takes the data's start
  // from the local header's lengths without checking its signature).
  std::expected<std::unique_ptr<ZipMember>, ZipFailure> open_raw(std::uint64_t index);
  // A ZipCrypto member through our own reader.
  std::expected<std::unique_ptr<ZipMember>, ZipFailure> open_pkware(std::uint64_t index,
                                                                    const struct zip_stat& st,
                                                                    const SecureString* password);
  // A member of a method libzip does not decompress, from its stored bytes.
  std::expected<std::unique_ptr<ZipMember>, ZipFailure> open_decoded(std::uint64_t index,
                                                                     const struct zip_stat& st,
                                                                     const SecureString* password);
  rk::platform::ReadOnlyFile file_;  // read by libzip, and by us for the ZipCrypto members
  std::shared_ptr<const ZipCentralDirectory> directory_;
  zip* archive_ = nullptr;  // reads through file_, so declared after it
};

class ZipMember {
 public:
  ~ZipMember();
  ZipMember(const ZipMember&) = delete;
  ZipMember& operator=(const ZipMember&) = delete;

  // Up to out.size() decoded bytes; 0 at the end, where the CRC (and, for AES, the
  // authentication code) has been checked.
  std::expected<std::size_t, ZipFailure> read(std::span<std::uint8_t> out);

 private:
  friend class ZipArchive;
  explicit ZipMember(zip_file* file);
  explicit ZipMember(std::unique_ptr<PkwareMemberReader> pkware);
  explicit ZipMember(std::unique_ptr<ZipDecodedMember> decoded);
  zip_file* file_ = nullptr;                    // libzip's reader, or
  std::unique_ptr<PkwareMemberReader> pkware_;  // ours for ZipCrypto, or
  std::unique_ptr<ZipDecodedMember> decoded_;   // ours over libzip's stored bytes
};

}  // namespace rk::archive
