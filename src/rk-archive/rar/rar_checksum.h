#pragma once
// The checksum test of a RAR member's unpacked bytes: the CRC-32 of the file header, or the
// BLAKE2sp digest of its hash record; for members whose encryption record has use_mac both are
// stored converted with the password's hash key and are compared in that form.
//
// A ChecksumState is fed the bytes in order (a member may be checked while it streams through
// a scratch buffer) and judged at the end. One thread uses it at a time.

#include <blake2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rk-archive/rar/rar_crypto.h"
#include "rk-archive/rar/rar_headers.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

inline constexpr std::string_view kChecksumMismatchText =
    "this entry is damaged (checksum mismatch)";

// What a member's bytes are compared with. Empty: nothing to check.
struct RarChecksum {
  std::optional<std::uint32_t> crc;
  std::optional<Blake2Digest> blake2sp;
  std::optional<AesKey> mac_key;  // the hash key, for use_mac members

  bool empty() const { return !crc && !blake2sp; }
};

class ChecksumState {
 public:
  explicit ChecksumState(const RarChecksum& expected);
  void update(std::span<const std::uint8_t> bytes);
  // True when there was nothing to check or the bytes match.
  bool matches();

 private:
  const RarChecksum& expected_;
  std::uint32_t crc_ = 0;
  blake2sp_state blake_{};
};

// The CRC-32 of IEEE 802.3 (zip, gzip, RAR headers and members), continued from crc (0 for a
// new checksum).
std::uint32_t rar_crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);
inline std::uint32_t rar_crc32(std::span<const std::uint8_t> bytes) { return rar_crc32(0, bytes); }

// Nothing when the bytes match (or nothing is to be checked); otherwise the damaged text.
std::optional<std::string_view> check_member_crc(const RarChecksum& expected,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace rk::archive
