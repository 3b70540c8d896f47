#pragma once
// The readers that hand a RAR member's packed data to a decoder:
//
// - RarRangeReader: a byte range of the archive file, read at explicit offsets; the file ending
//   inside the range is an UnexpectedEof error with the text given.
// - RarDecryptingReader: AES-256-CBC decryption of another reader in chunks of 64 KiB, so an
//   encrypted member never sits whole in memory.
// - RarFramedReader: cuts decrypted RAR 5 compressed data at the end of its last block (the
//   cipher's padding follows it), checking every block header on the way; a header that does not
//   check out is InvalidData "RAR encrypted block framing malformed".
//
// Each reader is used by one thread; the file may be shared.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "rk-archive/rar/rar_crypto.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/byte_reader.h"
#include "rk-source/item_source.h"

namespace rk::archive {

inline constexpr std::string_view kFramingMalformed = "RAR encrypted block framing malformed";
inline constexpr std::size_t kRarChunkBytes = 65'536;

// Reads exactly buffer.size() bytes at offset unless the file ends first; the count read.
std::expected<std::size_t, IoError> read_full_at(const rk::platform::ReadOnlyFile& file,
                                                 std::uint64_t offset,
                                                 std::span<std::uint8_t> buffer);

class RarRangeReader final : public ByteReader {
 public:
  RarRangeReader(const rk::platform::ReadOnlyFile& file, std::uint64_t offset, std::uint64_t length,
                 std::string_view truncated_text)
      : file_(&file), offset_(offset), remaining_(length), truncated_text_(truncated_text) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;
  std::uint64_t remaining() const { return remaining_; }

 private:
  const rk::platform::ReadOnlyFile* file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::string_view truncated_text_;
};

class RarDecryptingReader final : public ByteReader {
 public:
  RarDecryptingReader(ByteReader& inner, const AesKey& key, const AesIv& iv)
      : inner_(&inner), decryptor_(key, iv), buffer_(kRarChunkBytes) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;

 private:
  ByteReader* inner_;
  CbcDecryptor decryptor_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool at_end_ = false;
};

class RarFramedReader final : public ByteReader {
 public:
  // length: the run's packed size, beyond which no block may end.
  RarFramedReader(ByteReader& inner, std::uint64_t length)
      : inner_(&inner), length_(length), buffer_(kRarChunkBytes) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;

 private:
  // Walks the block headers that lie in the buffer; the end of what may be released.
  std::expected<void, IoError> walk_headers();

  ByteReader* inner_;
  std::uint64_t length_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t base_ = 0;  // run offset of buffer_[0]
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t next_header_ = 0;  // run offset of the next block header
  std::uint64_t releasable_ = 0;   // run offset up to which bytes are checked
  std::optional<std::uint64_t> stream_end_;
};

}  // namespace rk::archive
