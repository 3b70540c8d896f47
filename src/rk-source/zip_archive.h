#pragma once
// ZipArchive: one opened view of a ZIP file through libzip (its parsed central directory and its
// own file handle), and ZipMember, one member being decompressed (and decrypted, with PKWARE or
// WinZip AES, when a password is given). libzip does the parsing, the lookup, the decryption,
// the decompression and the CRC check at the end of each member.
//
// Failures keep libzip's error code beside the I/O error made from it, so that callers can tell
// a password problem from damage. A view and its members are used by one thread at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "rk-source/item_source.h"
#include "rk-source/secure_string.h"

struct zip;
struct zip_file;

namespace rk::source {

struct ZipFailure {
  IoError error;
  int zip_code = 0;  // libzip's ZIP_ER_* value; 0 when the failure is not libzip's

  // A missing or wrong password, or a CRC failure of an encrypted member after decryption.
  bool is_password_problem(bool encrypted) const;
};

struct ZipMemberInfo {
  std::string name;        // as the archive stores it, decoded (UTF-8 when flagged, else
                           // CP437), then made valid UTF-8
  std::uint64_t size = 0;  // uncompressed size from the central directory
  bool encrypted = false;  // general-purpose flag bit 0
  bool is_folder = false;  // the name ends with '/' or '\'
  // WinZip AES in its AE-2 form: the central directory's CRC is 0 and the data are checked by
  // their authentication code only.
  bool aes_without_crc = false;
};

class ZipMember;

class ZipArchive {
 public:
  // File-system failures are the system's error; a file libzip refuses is InvalidData with
  // libzip's text (a spanned archive: "Multi-disk zip archives not supported").
  static std::expected<std::unique_ptr<ZipArchive>, ZipFailure> open(
      const std::filesystem::path& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  std::uint64_t member_count() const;
  std::expected<ZipMemberInfo, ZipFailure> member_info(std::uint64_t index) const;
  // The member ready to be read; the password is used only for an encrypted member.
  std::expected<std::unique_ptr<ZipMember>, ZipFailure> open_member(std::uint64_t index,
                                                                    const SecureString* password);
  // Checks a WinZip AES member's authentication code against its stored data. libzip compares
  // an AE-2 member's CRC with the 0 the directory records, so reading such a member to its end
  // always fails; this check takes the place of that end.
  std::expected<void, ZipFailure> verify_aes_authentication(std::uint64_t index,
                                                            const SecureString& password);

 private:
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  // The member's stored bytes, neither decrypted nor decompressed (libzip takes the data's start
  // from the local header's lengths without checking its signature).
  std::expected<std::unique_ptr<ZipMember>, ZipFailure> open_raw(std::uint64_t index);
  zip* archive_;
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
  explicit ZipMember(zip_file* file) : file_(file) {}
  zip_file* file_;
};

}  // namespace rk::source
