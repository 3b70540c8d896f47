#pragma once
// The input of a RAR 5 solid group: the packed-data runs of its members one after the other,
// read from the archive file chunk by chunk. An encrypted member's run is decrypted on the way
// and cut at the end of its last compressed block, so neither ever sits whole in memory.
//
// Errors: Corrupt "RAR data run truncated" when the file ends inside a run, Corrupt "RAR
// encrypted block framing malformed" when a decrypted run does not frame (PasswordRequired
// instead while the password is unproven), Io for failed reads, Cancelled from the key
// derivation.
//
// Used by one thread; it must not move once reading has begun.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "rk-archive/rar/rar_packed_readers.h"
#include "rk-archive/rar/rar_walk.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

inline constexpr std::string_view kDataRunTruncated = "RAR data run truncated";

class RarRunStream {
 public:
  RarRunStream(const std::vector<RarMember>& members, RarWalk& walk)
      : members_(members), walk_(walk) {}
  RarRunStream(const RarRunStream&) = delete;
  RarRunStream& operator=(const RarRunStream&) = delete;

  // Fills the start of buffer with the next input bytes; 0 once every run is used up.
  std::expected<std::size_t, ArchiveReadError> fetch(std::span<std::uint8_t> buffer);

 private:
  std::expected<void, ArchiveReadError> open_run(const RarMember& member);

  const std::vector<RarMember>& members_;
  RarWalk& walk_;
  std::size_t next_run_ = 0;
  const RarMember* current_member_ = nullptr;
  ByteReader* current_ = nullptr;
  std::optional<RarRangeReader> range_;
  std::optional<RarDecryptingReader> decrypting_;
  std::optional<RarFramedReader> framed_;
};

}  // namespace rk::archive
