#pragma once
// Test support: a small walker over RAR 4 and RAR 5 archive headers that finds each member's
// packed data, sizes, method and checksum, so tests can drive the decoders directly. It reads
// only what the tests need and stops quietly at anything it does not understand.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace arcflux::testing {

struct RarMember {
  std::string name;
  int format = 0;  // 4 or 5
  std::uint64_t packed_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;  // kUnknownSize when the header does not say
  bool stored = false;              // no compression
  bool directory = false;
  bool encrypted = false;
  bool split = false;             // continues in or from another volume
  bool split_before = false;      // its packed data began in the previous volume
  bool split_after = false;       // its packed data goes on in the next volume
  bool solid = false;             // continues the previous member's decoder
  bool supported_version = true;  // RAR 2.9+ (RAR 4 headers) or RAR 5.0 (RAR 5 headers)
  std::uint64_t dictionary_size = 0;
  std::optional<std::uint32_t> crc32;
  std::optional<std::array<std::uint8_t, 32>> blake2sp;
};

struct RarArchive {
  int format = 0;  // 0 when no signature was found
  bool solid = false;
  bool headers_encrypted = false;
  std::vector<std::uint8_t> bytes;
  std::vector<RarMember> members;
};

RarArchive walk_rar_archive(const std::filesystem::path& path);
RarArchive walk_rar_bytes(std::vector<std::uint8_t> bytes);

// A member whose packed data runs across the volumes of a set, joined in order; sizes and
// checksum come from the header of its last part.
struct JoinedMember {
  RarMember member;
  std::vector<std::uint8_t> packed;
};
std::vector<JoinedMember> join_volume_set(const std::vector<std::filesystem::path>& volumes);

}  // namespace arcflux::testing
