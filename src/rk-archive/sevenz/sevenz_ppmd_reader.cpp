/*
 * Turns a packed 7z PPMd stream into plain bytes behind the ByteReader interface. The factory
 * checks the coder properties and builds the reader without touching the input. The first read
 * then loads the packed bytes, builds the model and puts the range coder over them; later reads
 * carry on from that state. The model and coder advance together, one symbol per output byte, so
 * bytes come out strictly in order.
 */
#include "rk-archive/sevenz/sevenz_ppmd_reader.h"

#include <optional>
#include <vector>

#include "arcflux/ppmd7_decode.h"
#include "arcflux/ppmd7_model.h"
#include "arcflux/ppmd7z_range_decoder.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/stream_input.h"
#include "rk-platform/page_memory.h"

namespace rk::archive {

using rk::platform::IoError;
using rk::platform::IoErrorKind;

namespace {

class PpmdReader final : public ByteReader {
 public:
  PpmdReader(ByteReader& input, std::uint64_t input_size, std::uint32_t memory, unsigned order,
             std::uint64_t unpacked_size)
      : input_(input),
        input_size_(input_size),
        memory_(memory),
        order_(order),
        left_(unpacked_size) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    if (!started_) {
      if (auto ready = start(); !ready) return std::unexpected(ready.error());
    }
    std::size_t n = 0;
    while (n < out.size() && left_ > 0) {
      // A symbol is returned as an int so that a negative value can report failure beside the byte
      // values 0 to 255. It has to be tested before the cast, which would turn -1 into 255.
      const int symbol = model_->decode_symbol(*coder_);
      if (symbol < 0 || coder_->broken()) return std::unexpected(corrupt());
      out[n++] = static_cast<std::uint8_t>(symbol);
      --left_;
    }
    // This runs in the call that decodes the last byte, so a bad ending fails that call instead of
    // returning n. With an unpacked size of 0 the loop is skipped and the first read comes
    // straight here.
    if (left_ == 0 && !checked_end_) {
      checked_end_ = true;
      if (coder_->past_end() || !coder_->finished_ok()) return std::unexpected(corrupt());
    }
    return n;
  }

 private:
  static IoError corrupt() { return IoError(IoErrorKind::InvalidData, "PPMd data is corrupt"); }

  std::expected<void, IoError> start() {
    started_ = true;
    // An input that ends early gives a shorter buffer and no error, so a missing tail can only
    // show up later through the coder's own checks.
    auto packed = read_up_to(input_, input_size_);
    if (!packed) return std::unexpected(packed.error());
    packed_ = std::move(*packed);
    // A large model's arena on huge pages: each symbol walks a few contexts scattered over it,
    // and with ordinary pages most of those steps miss the TLB.
    arcflux::BlockSource pages;
    if (memory_ >= rk::platform::kPageBlockMinBytes) {
      pages = {rk::platform::allocate_page_block, rk::platform::free_page_block};
    }
    auto model = arcflux::Ppmd7Model::create(memory_, order_, pages);
    if (!model) {
      // Only this error is reported as a lack of memory; the rest are blamed on the properties.
      if (model.error() == arcflux::DecompressError::OutputLimitExceeded) {
        return std::unexpected(IoError(IoErrorKind::OutOfMemory, "no memory for the PPMd model"));
      }
      return std::unexpected(IoError(IoErrorKind::InvalidData, "invalid PPMd properties"));
    }
    model_.emplace(std::move(*model));
    coder_.emplace(packed_);
    if (coder_->broken()) return std::unexpected(corrupt());
    return {};
  }

  ByteReader& input_;
  std::uint64_t input_size_;
  std::uint32_t memory_;
  unsigned order_;
  std::uint64_t left_;
  bool started_ = false;
  bool checked_end_ = false;
  std::vector<std::uint8_t> packed_;
  std::optional<arcflux::Ppmd7Model> model_;
  std::optional<arcflux::Ppmd7zRangeDecoder> coder_;
};

}  // namespace

std::expected<std::unique_ptr<ByteReader>, SevenZError> make_ppmd_reader(
    ByteReader& input, std::uint64_t input_size, std::span<const std::uint8_t> properties,
    std::uint64_t unpacked_size) {
  if (properties.size() < 5)
    return std::unexpected(SevenZError::corrupt("invalid PPMd properties"));
  const unsigned order = properties[0];
  // The bytes 00 00 00 01 give 1 << 24, or 16,777,216. Each byte is widened to unsigned before its
  // shift, since a promoted signed int could not hold 0x80 << 24.
  const std::uint32_t memory = std::uint32_t{properties[1]} | (std::uint32_t{properties[2]} << 8) |
                               (std::uint32_t{properties[3]} << 16) |
                               (std::uint32_t{properties[4]} << 24);
  if (order < arcflux::Ppmd7Model::kMinOrder || order > arcflux::Ppmd7Model::kMaxOrder ||
      memory < arcflux::Ppmd7Model::kMinSize || memory > arcflux::Ppmd7Model::kMaxSize) {
    return std::unexpected(SevenZError::corrupt("invalid PPMd properties"));
  }
  return std::make_unique<PpmdReader>(input, input_size, memory, order, unpacked_size);
}

}  // namespace rk::archive
