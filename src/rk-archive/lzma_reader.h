#pragma once
// LzmaReader: liblzma's decoders as a byte reader, in three forms:
// - an .xz stream (the payload of a .tar.xz; concatenated streams are read on), with a memory
//   limit that refuses dictionaries beyond 256 MiB;
// - raw LZMA (a 7z coder: 5 property bytes, the unpacked size known; an end marker is allowed);
// - raw LZMA2 (a 7z coder: 1 property byte).
// For the raw forms the dictionary is never made larger than the unpacked size: no match can
// reach further back than the output already produced, so a hostile dictionary size costs
// nothing. Damage is InvalidData, a stream cut short UnexpectedEof.
// One thread uses a reader; it borrows its source.

#include <expected>
#include <memory>
#include <span>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

// The most memory an .xz stream may ask of its decoder.
inline constexpr std::uint64_t kXzMemoryLimit = 288ull << 20;

class LzmaReader final : public ByteReader {
 public:
  static std::expected<std::unique_ptr<LzmaReader>, rk::platform::IoError> xz(ByteReader& source);
  static std::expected<std::unique_ptr<LzmaReader>, rk::platform::IoError> raw_lzma(
      ByteReader& source, std::span<const std::uint8_t> properties, std::uint64_t unpacked_size);
  static std::expected<std::unique_ptr<LzmaReader>, rk::platform::IoError> raw_lzma2(
      ByteReader& source, std::span<const std::uint8_t> properties, std::uint64_t unpacked_size);

  ~LzmaReader() override;
  LzmaReader(const LzmaReader&) = delete;
  LzmaReader& operator=(const LzmaReader&) = delete;

  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> out) override;

 private:
  struct State;
  explicit LzmaReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The dictionary size an LZMA2 property byte names; none above 40.
std::optional<std::uint64_t> lzma2_dictionary_size(std::uint8_t property);

}  // namespace rk::archive
