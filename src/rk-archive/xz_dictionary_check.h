#pragma once
// Before a .tar.xz is decoded, a look at its first block header: an LZMA2 dictionary above
// 256 MiB (property byte 33 to 40) refuses the archive with InvalidData "xz dictionary too
// large" before the decoder reserves anything. The bytes looked at are not lost: the reader
// answered replays them, then goes on with the source.

#include <expected>
#include <memory>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"
#include "rk-source/item_source.h"

namespace rk::archive {

inline constexpr std::uint64_t kMaxXzDictionaryBytes = 268'435'456;  // 256 MiB

// A reader that first hands out prefix, then reads source.
class ReplayReader final : public ByteReader {
 public:
  ReplayReader(Bytes prefix, ByteReader& source) : prefix_(std::move(prefix)), source_(source) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override;

 private:
  Bytes prefix_;
  std::size_t taken_ = 0;
  ByteReader& source_;
};

// Reads ahead from source and checks the first block's LZMA2 dictionary; the answer replays
// what was read. Anything that does not look like an xz block header is left to the decoder.
std::expected<std::unique_ptr<ReplayReader>, IoError> check_xz_dictionary(ByteReader& source);

}  // namespace rk::archive
