#pragma once
// InflateReader: deflate data decompressed through zlib, as a byte reader. Two forms: gzip
// (the members of a .tar.gz, any number of them one after the other, each checked against its
// CRC-32 and length; what follows the last member without a member's magic number, such as
// trailing zeros, ends the stream unread) and raw deflate (a 7z coder). Damage is InvalidData with zlib's message; a
// stream cut short is UnexpectedEof. One thread uses a reader; it borrows its source.

#include <memory>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

enum class InflateFormat : std::uint8_t { Gzip, RawDeflate };

class InflateReader final : public ByteReader {
 public:
  InflateReader(ByteReader& source, InflateFormat format);
  ~InflateReader() override;
  InflateReader(const InflateReader&) = delete;
  InflateReader& operator=(const InflateReader&) = delete;

  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> out) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rk::archive
