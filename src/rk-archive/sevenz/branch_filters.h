#pragma once
// The 7z filters that undo what an encoder did to executable code and to samples before
// compressing them: the branch converters (x86 BCJ, ARM, ARM Thumb, ARM64, PowerPC, SPARC,
// IA-64, RISC-V), which turn absolute call targets back into the relative ones, and the delta
// filter. Each converter keeps its own position and state across calls.
//
// FilterReader applies one converter to the stream of another reader. One thread uses a
// reader; it borrows its input.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

class BranchConverter {
 public:
  virtual ~BranchConverter() = default;
  // Converts the front of data in place; answers how many bytes are final. The rest (a few
  // bytes at most) must be offered again with more data behind them, or, at the end of the
  // stream, are passed on as they are.
  virtual std::size_t convert(std::uint8_t* data, std::size_t size) = 0;
};

enum class BranchKind : std::uint8_t { X86, Arm, ArmThumb, Arm64, PowerPc, Sparc, Ia64, RiscV };

// A decoder of that kind starting at stream position start (the coder's optional property).
std::unique_ptr<BranchConverter> make_branch_decoder(BranchKind kind, std::uint32_t start = 0);
// The delta filter's decoder for distances 1 to 256.
std::unique_ptr<BranchConverter> make_delta_decoder(unsigned distance);

class FilterReader final : public ByteReader {
 public:
  FilterReader(ByteReader& input, std::unique_ptr<BranchConverter> converter);
  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> out) override;

 private:
  ByteReader& input_;
  std::unique_ptr<BranchConverter> converter_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;      // next byte to deliver
  std::size_t converted_ = 0;  // end of the bytes ready to deliver
  std::size_t end_ = 0;        // end of the bytes read
  bool eof_ = false;
};

}  // namespace rk::archive
