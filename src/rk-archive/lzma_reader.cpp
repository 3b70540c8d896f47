/*
 * Decodes xz files and bare LZMA or LZMA2 data through liblzma. Three factories set up the
 * decoder, for the bare forms from property bytes and the unpacked size, and return an error
 * instead of a reader when that fails. From then on read is the same for all three: it passes
 * buffered input to lzma_code until bytes, the end or an error come out.
 */
#include "rk-archive/lzma_reader.h"

#include <lzma.h>

#include <algorithm>
#include <optional>

#include "rk-archive/source_terms.h"
#include "rk-archive/stream_input.h"

namespace rk::archive {

using rk::platform::IoError;
using rk::platform::IoErrorKind;

namespace {

// Serves both setup and decoding. LZMA_BUF_ERROR means that the decoder could make no progress,
// which read meets when the input runs out early.
IoError lzma_failure(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return IoError(IoErrorKind::OutOfMemory, "out of memory in the LZMA decoder");
    case LZMA_MEMLIMIT_ERROR:
      return IoError(IoErrorKind::InvalidData, "xz dictionary too large");
    case LZMA_FORMAT_ERROR:
      return IoError(IoErrorKind::InvalidData, "not xz data");
    case LZMA_OPTIONS_ERROR:
      return IoError(IoErrorKind::InvalidData, "unsupported LZMA options");
    case LZMA_BUF_ERROR:
      return IoError(IoErrorKind::UnexpectedEof,
                     "the compressed stream ends before its end marker");
    default:
      return IoError(IoErrorKind::InvalidData, "LZMA data is corrupt");
  }
}

// Matches never reach back past the start of the output, so a window larger than the unpacked size
// is wasted memory. A declared 64 MiB for 1 MiB of data becomes 1 MiB; for 100 bytes of data the
// limit is LZMA_DICT_SIZE_MIN.
std::uint32_t clamp_dictionary(std::uint64_t declared, std::uint64_t unpacked_size) {
  const std::uint64_t floor = LZMA_DICT_SIZE_MIN;
  const std::uint64_t useful = std::max(unpacked_size, floor);
  return static_cast<std::uint32_t>(std::min({declared, useful, std::uint64_t{0xFFFFFFFFu}}));
}

}  // namespace

// Sizes alternate between 2 and 3 times a power of two: 0 gives 2 << 11 = 4 KiB, 1 gives 6 KiB, 24
// gives 16 MiB and 39 gives 3 GiB. By the formula 40 would be 4 GiB, one more than 32 bits hold,
// so it stands for 4 GiB - 1.
std::optional<std::uint64_t> lzma2_dictionary_size(std::uint8_t property) {
  if (property > 40) return std::nullopt;
  if (property == 40) return 0xFFFFFFFFull;
  return std::uint64_t{2u | (property & 1u)} << (property / 2 + 11);
}

struct LzmaReader::State {
  explicit State(ByteReader& source) : input(source) {}
  // LZMA_STREAM_INIT makes this valid even when a factory drops the state after a failed setup.
  ~State() { lzma_end(&stream); }
  StreamInput input;
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_options_lzma options{};
  bool finished = false;
};

LzmaReader::LzmaReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
LzmaReader::~LzmaReader() = default;

std::expected<std::unique_ptr<LzmaReader>, IoError> LzmaReader::xz(ByteReader& source) {
  auto state = std::make_unique<State>(source);
  // LZMA_CONCATENATED carries decoding on through further xz streams, and then the end is reported
  // only after read passes LZMA_FINISH. Exceeding the memory limit shows up during read, once a
  // header has been decoded.
  const lzma_ret ret = lzma_stream_decoder(&state->stream, kXzMemoryLimit, LZMA_CONCATENATED);
  if (ret != LZMA_OK) return std::unexpected(lzma_failure(ret));
  return std::unique_ptr<LzmaReader>(new LzmaReader(std::move(state)));
}

std::expected<std::unique_ptr<LzmaReader>, IoError> LzmaReader::raw_lzma(
    ByteReader& source, std::span<const std::uint8_t> properties, std::uint64_t unpacked_size) {
  // The first byte packs (pb * 5 + lp) * 9 + lc, so 224 is the largest valid value. For example,
  // 93 gives lc 3, then 93 / 9 = 10 gives lp 0 and pb 2.
  if (properties.size() < 5 || properties[0] >= 9 * 5 * 5) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "invalid LZMA properties"));
  }
  auto state = std::make_unique<State>(source);
  lzma_options_lzma& o = state->options;
  // Fills in every option first; the stream's own values then replace some of them.
  lzma_lzma_preset(&o, 0);
  unsigned d = properties[0];
  o.lc = d % 9;
  d /= 9;
  o.lp = d % 5;
  o.pb = d / 5;
  const std::uint64_t dict = std::uint64_t{properties[1]} | (std::uint64_t{properties[2]} << 8) |
                             (std::uint64_t{properties[3]} << 16) |
                             (std::uint64_t{properties[4]} << 24);
  o.dict_size = clamp_dictionary(dict, unpacked_size);
  // The size tells the decoder where to stop, since bare LZMA data need not carry an end marker;
  // the flag accepts a marker if there is one.
  o.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  o.ext_size_low = static_cast<std::uint32_t>(unpacked_size);
  o.ext_size_high = static_cast<std::uint32_t>(unpacked_size >> 32);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret ret = lzma_raw_decoder(&state->stream, filters);
  if (ret != LZMA_OK) return std::unexpected(lzma_failure(ret));
  return std::unique_ptr<LzmaReader>(new LzmaReader(std::move(state)));
}

std::expected<std::unique_ptr<LzmaReader>, IoError> LzmaReader::raw_lzma2(
    ByteReader& source, std::span<const std::uint8_t> properties, std::uint64_t unpacked_size) {
  // Only the dictionary size is needed here, as LZMA2 chunks carry their own lc, lp and pb.
  const auto dict = properties.empty() ? std::nullopt : lzma2_dictionary_size(properties[0]);
  if (!dict) return std::unexpected(IoError(IoErrorKind::InvalidData, "invalid LZMA2 properties"));
  auto state = std::make_unique<State>(source);
  lzma_options_lzma& o = state->options;
  lzma_lzma_preset(&o, 0);
  o.dict_size = clamp_dictionary(*dict, unpacked_size);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret ret = lzma_raw_decoder(&state->stream, filters);
  if (ret != LZMA_OK) return std::unexpected(lzma_failure(ret));
  return std::unique_ptr<LzmaReader>(new LzmaReader(std::move(state)));
}

std::expected<std::size_t, IoError> LzmaReader::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (out.empty() || s.finished) return 0;
  for (;;) {
    auto more = s.input.fill();
    if (!more) return std::unexpected(more.error());
    s.stream.next_in = s.input.data();
    s.stream.avail_in = s.input.available();
    s.stream.next_out = out.data();
    s.stream.avail_out = out.size();
    // LZMA_FINISH tells the decoder that no input will follow, so it can finish or report a stream
    // that is cut short.
    const lzma_ret ret = lzma_code(&s.stream, *more ? LZMA_RUN : LZMA_FINISH);
    s.input.consume(s.input.available() - s.stream.avail_in);
    const std::size_t produced = out.size() - s.stream.avail_out;
    if (ret == LZMA_STREAM_END) {
      s.finished = true;
      return produced;
    }
    // LZMA_BUF_ERROR is put off while there are bytes to deliver; a later read with nothing left
    // to give reports it.
    if (ret != LZMA_OK && !(ret == LZMA_BUF_ERROR && produced > 0)) {
      return std::unexpected(lzma_failure(ret));
    }
    if (produced > 0) return produced;
    if (!*more) return std::unexpected(lzma_failure(LZMA_BUF_ERROR));
  }
}

}  // namespace rk::archive
