/*
 * Turns the packed data of a zip PPMd member into a ByteReader of plain bytes. The factory takes
 * the two header bytes, refuses bad settings before any model memory is requested, then builds the
 * model and starts the range coder, so a returned reader is ready to decode. Input buffer, coder
 * and model belong to the reader and carry their state from one read to the next.
 */
#include "rk-archive/zip/zip_ppmd_reader.h"

#include <array>
#include <optional>

#include "rk-archive/stream_input.h"
#include "rk-archive/zip/ppmd8_model.h"
#include "rk-platform/page_memory.h"

namespace rk::archive {

namespace {

IoError corrupt() { return IoError(IoErrorKind::InvalidData, "PPMd data is corrupt"); }
IoError cut_short() {
  return IoError(IoErrorKind::UnexpectedEof, "the compressed stream ends before its end marker");
}

class ZipPpmdReader final : public ByteReader {
 public:
  ZipPpmdReader(std::unique_ptr<StreamInput> input, Ppmd8Model model, std::uint64_t unpacked_size)
      : input_(std::move(input)), coder_(*input_), model_(std::move(model)), left_(unpacked_size) {}

  bool start() { return coder_.start(); }
  const Ppmd8RangeDecoder& coder() const { return coder_; }

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    if (failure_) return std::unexpected(*failure_);
    std::size_t n = 0;
    while (n < out.size() && left_ > 0) {
      const int symbol = model_.decode_symbol(coder_);
      // The coder is asked before the symbol is judged: after a failed or exhausted input the
      // symbol means nothing and would pass for corruption. Bytes already decoded in this call are
      // not reported on failure.
      if (coder_.failure()) return fail(*coder_.failure());
      if (coder_.past_end()) return fail(cut_short());
      if (symbol == Ppmd8Model::kEndMark) {
        // Makes later reads return 0 without touching the coder again.
        left_ = 0;
        break;
      }
      if (symbol < 0) return fail(corrupt());
      out[n++] = static_cast<std::uint8_t>(symbol);
      --left_;
    }
    return n;
  }

 private:
  std::unexpected<IoError> fail(IoError error) {
    failure_ = error;
    return std::unexpected(std::move(error));
  }

  // coder_ is constructed from *input_, so input_ must stay declared before it.
  std::unique_ptr<StreamInput> input_;
  Ppmd8RangeDecoder coder_;
  Ppmd8Model model_;
  std::uint64_t left_;
  std::optional<IoError> failure_;  // once failed, every later read answers the same
};

}  // namespace

std::expected<std::unique_ptr<ByteReader>, IoError> make_zip_ppmd_reader(
    ByteReader& source, std::uint64_t unpacked_size) {
  auto input = std::make_unique<StreamInput>(source);
  std::array<std::uint8_t, 2> header{};
  for (std::uint8_t& b : header) {
    auto more = input->fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(cut_short());
    b = *input->data();
    input->consume(1);
  }
  // The bytes F5 10 give 0x10F5: order 5 + 1 = 6, memory (15 + 1) << 20 = 16 MiB, restore method
  // 1.
  const unsigned value = header[0] | (unsigned{header[1]} << 8);
  const unsigned order = (value & 0xF) + 1;
  // At most 256 << 20, which fits 32 bits.
  const std::uint32_t memory = (((value >> 4) & 0xFF) + 1) << 20;
  const unsigned restore = value >> 12;
  if (order < Ppmd8Model::kMinOrder || restore > 2) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "invalid PPMd properties"));
  }
  if (restore == 2) {
    return std::unexpected(IoError(IoErrorKind::Unsupported,
                                   "PPMd members that freeze their model are not supported"));
  }
  // A large model's arena on huge pages: each symbol walks contexts scattered over it.
  arcflux::BlockSource pages;
  if (memory >= rk::platform::kPageBlockMinBytes) {
    pages = {rk::platform::allocate_page_block, rk::platform::free_page_block};
  }
  // Only restore values 0 and 1 get this far.
  auto model = Ppmd8Model::create(memory, order, static_cast<Ppmd8Model::Restore>(restore), pages);
  if (!model) {
    return std::unexpected(IoError(IoErrorKind::OutOfMemory, "no memory for the PPMd model"));
  }
  auto reader = std::make_unique<ZipPpmdReader>(std::move(input), std::move(*model), unpacked_size);
  // Must succeed before the first read; its failures are sorted in the same order as there.
  if (!reader->start()) {
    if (reader->coder().failure()) return std::unexpected(*reader->coder().failure());
    if (reader->coder().past_end()) return std::unexpected(cut_short());
    return std::unexpected(corrupt());
  }
  return std::unique_ptr<ByteReader>(std::move(reader));
}

}  // namespace rk::archive
