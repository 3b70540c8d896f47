/*
 * Computes a member's checksum piece by piece and compares it with the expected one, where a
 * BLAKE2sp digest takes precedence over a CRC-32 when both are given.
 */
#include "rk-archive/rar/rar_checksum.h"

#include <zlib.h>

#include "rk-archive/source_terms.h"

namespace rk::archive {

std::uint32_t rar_crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib answers its initial value for a null buffer, which an empty span may hold.
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(::crc32_z(crc, bytes.data(), bytes.size()));
}

// Only a reference to expected is kept, so it must outlive this state.
ChecksumState::ChecksumState(const RarChecksum& expected) : expected_(expected) {
  if (expected_.blake2sp) blake2sp_init(&blake_, BLAKE2S_OUTBYTES);
}

void ChecksumState::update(std::span<const std::uint8_t> bytes) {
  if (expected_.blake2sp) {
    blake2sp_update(&blake_, bytes.data(), bytes.size());
  } else if (expected_.crc) {
    crc_ = rar_crc32(crc_, bytes);
  }
}

// Call this once, after the last update, because it finalises the BLAKE2sp state.
bool ChecksumState::matches() {
  if (expected_.blake2sp) {
    Blake2Digest digest{};
    blake2sp_final(&blake_, digest.data(), digest.size());
    // With a mac_key the expected value is in converted form, so the computed one is converted
    // before comparing.
    if (expected_.mac_key) digest = mac_blake2sp(*expected_.mac_key, digest);
    return digest == *expected_.blake2sp;
  }
  if (expected_.crc) {
    const std::uint32_t crc = expected_.mac_key ? mac_crc32(*expected_.mac_key, crc_) : crc_;
    return crc == *expected_.crc;
  }
  return true;
}

std::optional<std::string_view> check_member_crc(const RarChecksum& expected,
                                                 std::span<const std::uint8_t> bytes) {
  ChecksumState state(expected);
  state.update(bytes);
  if (state.matches()) return std::nullopt;
  return kChecksumMismatchText;
}

}  // namespace rk::archive
