#pragma once
// Traditional PKWARE encryption ("ZipCrypto") read by our own code instead of libzip's: libzip
// copies the password into memory it frees without wiping, and a password the user typed must
// not outlive its use anywhere. Covers every ZipCrypto member; the methods decoded are those of
// zip_method_decoder.h (stored, deflate, bzip2, LZMA, zstd, XZ, PPMd), and any other is refused
// before the password is used.
//
// PkwareKeys is the stream cipher: three 32-bit keys set up from the password and advanced with
// every plain byte. PkwareMemberReader reads one member's bytes straight from the archive file,
// decrypts them, decompresses them (through the tree's readers, zip_method_decoder.h) and
// checks the CRC-32 and the size at the end. Its failures carry the libzip error code libzip
// would give, so that the callers' password and truncation rules treat both readers alike. The
// keys are wiped when the reader ends.
//
// One thread uses a reader at a time; the file may be shared with other readers.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_archive.h"
#include "rk-platform/read_only_file.h"

namespace rk::archive {

class PkwareKeys {
 public:
  explicit PkwareKeys(std::string_view password);
  ~PkwareKeys();
  PkwareKeys(const PkwareKeys&) = delete;
  PkwareKeys& operator=(const PkwareKeys&) = delete;

  void decrypt(std::span<std::uint8_t> bytes);

 private:
  std::array<std::uint32_t, 3> keys_;
};

// The 12 bytes that start a ZipCrypto member's data.
inline constexpr std::size_t kPkwareHeaderBytes = 12;

// What the reader needs of a member: the central directory's values.
struct PkwareMember {
  std::uint64_t local_header_offset = 0;
  std::uint64_t compressed_size = 0;  // the encryption header included
  std::uint64_t size = 0;             // uncompressed
  std::uint32_t crc = 0;
  std::uint16_t flags = 0;     // general-purpose bit flags
  std::uint16_t dos_time = 0;  // MS-DOS modification time
  std::uint16_t method = 0;    // compression method (zip_method_decoder.h)
};

class PkwareMemberReader {
 public:
  // Whether the reader decompresses this method.
  static bool decodes(std::uint16_t method);

  // Reads the local header and the encryption header, and for LZMA and PPMd the method's own
  // header. The encryption header's last byte checks the password: the CRC's high byte, or with
  // a data descriptor (flag bit 3), where writers that stream cannot know the CRC yet, the
  // modification time's high byte. A mismatch is ZIP_ER_WRONGPASSWD; data ending inside the
  // headers ZIP_ER_EOF; a local header without its signature ZIP_ER_INCONS; a method header that
  // is not one (what a wrong password that passed the check gives) ZIP_ER_COMPRESSED_DATA; a
  // method not decoded ZIP_ER_COMPNOTSUPP.
  static std::expected<std::unique_ptr<PkwareMemberReader>, ZipFailure> open(
      const rk::platform::ReadOnlyFile& file, const PkwareMember& member,
      const SecureString& password);
  ~PkwareMemberReader();
  PkwareMemberReader(const PkwareMemberReader&) = delete;
  PkwareMemberReader& operator=(const PkwareMemberReader&) = delete;

  // Up to out.size() plain bytes; 0 at the end, where a CRC mismatch is ZIP_ER_CRC and a size
  // other than recorded ZIP_ER_INCONS. Data ending early (the file, or a compressed stream
  // before its end marker) is ZIP_ER_EOF; damaged deflate data ZIP_ER_ZLIB, other damaged data
  // ZIP_ER_COMPRESSED_DATA.
  std::expected<std::size_t, ZipFailure> read(std::span<std::uint8_t> out);

 private:
  struct State;
  explicit PkwareMemberReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::archive
