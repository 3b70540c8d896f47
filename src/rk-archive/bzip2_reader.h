#pragma once
// Bzip2Reader: bzip2 data through libbz2 (normal, not reduced-memory, mode) as a byte reader.
// With `concatenated` set it goes on through further streams that follow the first (a .tar.bz2
// written by a parallel compressor); what follows the last stream without a stream header,
// such as trailing zeros, ends the data unread. A 7z coder holds one stream. Damage is InvalidData, a
// stream cut short UnexpectedEof. One thread uses a reader; it borrows its source.

#include <memory>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

class Bzip2Reader final : public ByteReader {
 public:
  Bzip2Reader(ByteReader& source, bool concatenated);
  ~Bzip2Reader() override;
  Bzip2Reader(const Bzip2Reader&) = delete;
  Bzip2Reader& operator=(const Bzip2Reader&) = delete;

  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> out) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rk::archive
