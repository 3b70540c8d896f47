#pragma once
// A member whose method libzip does not decompress (LZMA, zstd, XZ, PPMd on Debian's libzip),
// unencrypted or under WinZip AES: libzip hands over the member's stored bytes (decrypted, and
// for AES authenticated at their end), our readers decompress them (zip_method_decoder.h), and
// the CRC-32 and the size are checked at the end as libzip checks its own members. At the end
// the stored bytes are read to their end too, so that libzip compares an AES member's
// authentication code. One thread uses a member; it owns libzip's file.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "rk-archive/zip/zip_archive.h"

namespace rk::archive {

class ZipDecodedMember {
 public:
  // raw: libzip's reader of the stored bytes (opened with ZIP_FL_COMPRESSED), taken over. crc:
  // none for an AES member whose directory records none.
  static std::expected<std::unique_ptr<ZipDecodedMember>, ZipFailure> open(
      zip_file* raw, std::uint16_t method, std::uint64_t size, std::optional<std::uint32_t> crc);
  ~ZipDecodedMember();
  ZipDecodedMember(const ZipDecodedMember&) = delete;
  ZipDecodedMember& operator=(const ZipDecodedMember&) = delete;

  // Up to out.size() decoded bytes; 0 at the end, after its checks. Failures as
  // PkwareMemberReader::read gives them; libzip's own failures of the stored bytes as libzip
  // gives them.
  std::expected<std::size_t, ZipFailure> read(std::span<std::uint8_t> out);

 private:
  struct State;
  explicit ZipDecodedMember(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::archive
