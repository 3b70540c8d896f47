/*
 * Decodes a stream of zstd frames, one after another, into plain bytes on demand. read hands out
 * decoded bytes from a ring buffer; when none are pending it starts the next frame or decodes one
 * more step through zstd's block-level functions. Header bytes looked at in advance wait in
 * queue_, and whoever consumes input must empty the queue before reading source_, or the stream
 * would be out of order. The window size is checked against kZstdWindowLimit before memory for it
 * is allocated. Skippable frames are passed over without output.
 */
#include "rk-archive/zstd_frame_reader.h"

#include "rk-archive/little_endian.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>
#include <vector>

#include "rk-archive/source_terms.h"

namespace rk::archive {

namespace {

constexpr std::uint32_t kFrameMagic = 0xFD2FB528;
// Drops the lowest four bits, so that the sixteen magic numbers from 0x184D2A50 to 0x184D2A5F all
// count as skippable frames.
constexpr std::uint32_t kSkippableMagicMask = 0xFFFFFFF0;
constexpr std::uint32_t kSkippableMagic = 0x184D2A50;

IoError invalid(std::string text) { return IoError(IoErrorKind::InvalidData, std::move(text)); }
IoError window_too_large() { return invalid("zstd window too large"); }
IoError truncated_skippable() {
  return IoError(IoErrorKind::UnexpectedEof, "truncated zstd skippable frame");
}

// Once a frame has begun, what its bytes fail with is damage of the frame, as for the other
// decoders: the header cut short, or the source failing under it.
IoError header_read_failure(const IoError& error) {
  if (error.kind() == IoErrorKind::UnexpectedEof) return invalid("zstd frame header is cut short");
  return invalid("zstd frame header could not be read: " + error.text());
}

// A wrong checksum gets its own wording; other codes use the library's name for the error.
IoError decoder_failure(std::size_t code) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_checksum_wrong) {
    return invalid("zstd frame checksum mismatch");
  }
  return invalid(ZSTD_getErrorName(code));
}

}  // namespace

// Fills out completely or fails. With 5 bytes queued and 8 wanted, the first 5 come from the queue
// and 3 from the source. Interrupted reads are repeated, and a source that ends early gives
// UnexpectedEof. Bytes taken before a failure are not put back.
std::expected<void, IoError> read_exact_through_pushback(PushbackQueue& queue, ByteReader& source,
                                                         std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (!queue.empty()) {
      while (!queue.empty() && done < out.size()) out[done++] = queue.pop();
      // The queue alone may have filled out, so the outer condition is tested again before the
      // source is touched.
      continue;
    }
    auto got = source.read(out.subspan(done));
    if (!got) {
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) {
      return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    done += *got;
  }
  return {};
}

// The decoding state, made at the first frame and used again for later ones, so the context and a
// large enough ring are not allocated anew.
struct ZstdFrameReader::Decoder {
  // The creation may give null, which start_frame checks before the first use; ZSTD_freeDCtx
  // accepts null.
  Decoder() : dctx(ZSTD_createDCtx()) {}
  ~Decoder() { ZSTD_freeDCtx(dctx); }
  ZSTD_DCtx* dctx;
  std::vector<std::uint8_t> ring;  // the window plus room for one block
  // The largest decoded block that the current frame may contain, taken from its header.
  std::size_t block_max = 0;
  std::uint64_t content_size = 0;  // the frame's declared size, or ZSTD_CONTENTSIZE_UNKNOWN
  std::size_t ring_pos = 0;        // where the next block is decoded
  std::size_t pending_begin = 0;   // decoded bytes not yet delivered: [begin, end)
  std::size_t pending_end = 0;
  std::vector<std::uint8_t> input;  // one block's compressed bytes
};

ZstdFrameReader::ZstdFrameReader(ByteReader& source) : source_(source) {}
// Defined here because destroying decoder_ needs the complete Decoder type.
ZstdFrameReader::~ZstdFrameReader() = default;

// Makes the queue hold at least n bytes without consuming them. It returns false when the source
// ends first, with the bytes that did arrive still queued. No more than the missing count is
// requested, so the source is not read further than asked.
std::expected<bool, IoError> ZstdFrameReader::fill_lookahead(std::size_t n) {
  std::uint8_t chunk[16];
  while (queue_.count() < n) {
    const std::size_t want = std::min<std::size_t>(n - queue_.count(), sizeof chunk);
    auto got = source_.read(std::span(chunk, want));
    if (!got) {
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return false;
    for (std::size_t i = 0; i < *got; ++i) queue_.push(chunk[i]);
  }
  return true;
}

// Looks at the queued header bytes of a zstd frame and refuses a window above the limit.
std::expected<void, IoError> ZstdFrameReader::check_window() {
  // Byte 4 follows the four magic bytes; the caller has already queued five.
  const std::uint8_t descriptor = queue_.at(4);
  // This bit marks a frame without a window byte, whose content size serves as the window. The two
  // lowest bits select the length of the dictionary id and the two highest that of the size field.
  // For 0x60 these are 0 and 2 bytes, so 7 header bytes are needed.
  if (descriptor & 0x20) {
    static constexpr std::size_t kDictBytes[4] = {0, 1, 2, 4};
    static constexpr std::size_t kSizeBytes[4] = {1, 2, 4, 8};
    const std::size_t dict = kDictBytes[descriptor & 3];
    const std::size_t size_bytes = kSizeBytes[descriptor >> 6];
    auto have = fill_lookahead(5 + dict + size_bytes);
    if (!have) return std::unexpected(have.error());
    // A header that is cut short is not judged here; reading the header in start_frame reports it.
    if (!*have) return {};
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < size_bytes; ++i) {
      size |= std::uint64_t{queue_.at(5 + dict + i)} << (8 * i);
    }
    // The two-byte form stores the size less 256, so a stored 100 means 356.
    if (size_bytes == 2) size += 256;
    if (size > kZstdWindowLimit) return std::unexpected(window_too_large());
    return {};
  }
  auto have = fill_lookahead(6);
  if (!have) return std::unexpected(have.error());
  if (!*have) return {};
  const std::uint8_t d = queue_.at(5);
  // The upper five bits are an exponent and the lower three add eighths. For 0x52 the exponent is
  // 10 and the base 1 MiB, plus 2 times 128 KiB, which makes 1.25 MiB. The largest exponent gives
  // 2 to the power 41, hence the 64-bit arithmetic.
  const std::uint64_t base = std::uint64_t{1} << (10 + (d >> 3));
  const std::uint64_t window = base + (base / 8) * (d & 7);
  if (window > kZstdWindowLimit) return std::unexpected(window_too_large());
  return {};
}

std::expected<void, IoError> ZstdFrameReader::skip_skippable_frame() {
  std::uint8_t head[8];
  auto got = read_exact_through_pushback(queue_, source_, head);
  if (!got) {
    if (got.error().kind() == IoErrorKind::UnexpectedEof) {
      return std::unexpected(truncated_skippable());
    }
    return std::unexpected(got.error());
  }
  // The length after the magic can be close to 4 GiB, so the content is thrown away in pieces:
  // 20,000 bytes go as 8192, 8192 and 3616.
  std::uint64_t left = le32(head + 4);
  // Queued bytes come before those still in the source, so they are counted off first.
  while (left > 0 && !queue_.empty()) {
    queue_.pop();
    --left;
  }
  std::vector<std::uint8_t> scratch(8192);
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 8192));
    auto n = source_.read(std::span(scratch.data(), want));
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) return std::unexpected(truncated_skippable());
    left -= *n;
  }
  return {};
}

// Returns true once a frame's header has been given to the decoder and in_frame_ is set, or false
// when the stream ends cleanly. Skippable frames make the loop go round again.
std::expected<bool, IoError> ZstdFrameReader::start_frame() {
  for (;;) {
    auto any = fill_lookahead(1);
    if (!any) return std::unexpected(any.error());
    if (!*any) return false;  // the stream may end only between frames
    auto five = fill_lookahead(5);
    if (!five) return std::unexpected(five.error());
    // Stays 0 when fewer than four bytes are left, which matches neither kind of frame. Such a
    // rest, like an unknown magic, goes on to the header steps below and ends in an error there.
    std::uint32_t magic = 0;
    if (queue_.count() >= 4) {
      magic = std::uint32_t{queue_.at(0)} | (std::uint32_t{queue_.at(1)} << 8) |
              (std::uint32_t{queue_.at(2)} << 16) | (std::uint32_t{queue_.at(3)} << 24);
    }
    if (*five && magic == kFrameMagic) {
      if (auto checked = check_window(); !checked) return std::unexpected(checked.error());
    }
    if (queue_.count() >= 4 && (magic & kSkippableMagicMask) == kSkippableMagic) {
      if (auto skipped = skip_skippable_frame(); !skipped) return std::unexpected(skipped.error());
      continue;
    }

    // The frame header: its first five bytes tell its full length.
    std::uint8_t header[ZSTD_FRAMEHEADERSIZE_MAX];
    auto got = read_exact_through_pushback(queue_, source_, std::span(header, 5));
    if (!got) return std::unexpected(header_read_failure(got.error()));
    const std::size_t header_size = ZSTD_frameHeaderSize(header, 5);
    if (ZSTD_isError(header_size)) return std::unexpected(decoder_failure(header_size));
    if (header_size > sizeof header) return std::unexpected(invalid("zstd frame header too long"));
    got = read_exact_through_pushback(queue_, source_, std::span(header + 5, header_size - 5));
    if (!got) return std::unexpected(header_read_failure(got.error()));
    ZSTD_frameHeader params{};
    const std::size_t parsed = ZSTD_getFrameHeader(&params, header, header_size);
    if (ZSTD_isError(parsed)) return std::unexpected(decoder_failure(parsed));
    // A result above zero means that the library wants more header bytes than the frame's own
    // length allowed.
    if (parsed != 0) return std::unexpected(invalid("zstd frame header is cut short"));
    if (params.windowSize > kZstdWindowLimit) return std::unexpected(window_too_large());

    if (!decoder_) decoder_ = std::make_unique<Decoder>();
    Decoder& d = *decoder_;
    if (d.dctx == nullptr) {
      return std::unexpected(IoError(IoErrorKind::OutOfMemory, "cannot set up the zstd decoder"));
    }
    const std::size_t begin = ZSTD_decompressBegin(d.dctx);
    if (ZSTD_isError(begin)) return std::unexpected(decoder_failure(begin));
    // These functions must be given exactly the number of bytes they ask for, so the header goes
    // in by their steps. A request for 0 would loop forever and a larger one would run past the
    // header, so both are refused.
    std::size_t fed = 0;
    while (fed < header_size) {
      const std::size_t need = ZSTD_nextSrcSizeToDecompress(d.dctx);
      if (need == 0 || fed + need > header_size) {
        return std::unexpected(invalid("zstd frame header is malformed"));
      }
      const std::size_t r = ZSTD_decompressContinue(d.dctx, nullptr, 0, header + fed, need);
      if (ZSTD_isError(r)) return std::unexpected(decoder_failure(r));
      fed += need;
    }
    const std::size_t ring_size =
        ZSTD_decodingBufferSize_min(params.windowSize, params.frameContentSize);
    if (ZSTD_isError(ring_size)) return std::unexpected(decoder_failure(ring_size));
    try {
      // The ring only grows from frame to frame. The old one is freed before the new one is
      // allocated, so the two do not take up memory together and nothing is copied.
      if (d.ring.size() < ring_size) {
        std::vector<std::uint8_t>().swap(d.ring);
        d.ring.resize(ring_size);
      }
      d.input.resize(ZSTD_BLOCKSIZE_MAX + 64);
    } catch (const std::bad_alloc&) {
      return std::unexpected(IoError(IoErrorKind::OutOfMemory, "no memory for the zstd window"));
    }
    d.block_max = params.blockSizeMax;
    d.content_size = params.frameContentSize;
    d.ring_pos = d.pending_begin = d.pending_end = 0;
    in_frame_ = true;
    return true;
  }
}

// Feeds the decoder one unit of input. It may yield no output, as for a block header, so read
// calls it in a loop. It must run only when nothing is pending, because it replaces the pending
// range.
std::expected<void, IoError> ZstdFrameReader::decode_step() {
  Decoder& d = *decoder_;
  const std::size_t need = ZSTD_nextSrcSizeToDecompress(d.dctx);
  if (need == 0) {
    in_frame_ = false;  // the frame is complete; its checksum, if any, has been compared
    return {};
  }
  // The input buffer has a fixed size, so a larger request must be stopped before the read into
  // it.
  if (need > d.input.size()) return std::unexpected(invalid("zstd block too large"));
  auto got = read_exact_through_pushback(queue_, source_, std::span(d.input.data(), need));
  if (!got) {
    if (got.error().kind() == IoErrorKind::UnexpectedEof) {
      // The file ends inside a block: cut short, as the other decoders say it.
      return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "zstd frame is cut short"));
    }
    return std::unexpected(invalid("zstd frame could not be read: " + got.error().text()));
  }
  // Decoded blocks follow each other in the ring; when the next block might not fit, decoding
  // starts again at the front and the decoder keeps the older part as its history. A ring that
  // holds the whole declared content never wraps.
  if (d.ring.size() < d.content_size && d.ring_pos + d.block_max > d.ring.size()) d.ring_pos = 0;
  const std::size_t n = ZSTD_decompressContinue(d.dctx, d.ring.data() + d.ring_pos,
                                                d.ring.size() - d.ring_pos, d.input.data(), need);
  if (ZSTD_isError(n)) return std::unexpected(decoder_failure(n));
  d.pending_begin = d.ring_pos;
  d.pending_end = d.ring_pos + n;
  d.ring_pos += n;
  return {};
}

// Delivers pending bytes first: 10,000 of them go into a 4096-byte buffer as 4096, 4096 and 1808.
// A result of 0 means the end of the stream or an empty out. finished_ keeps later calls from
// asking the source again.
std::expected<std::size_t, IoError> ZstdFrameReader::read(std::span<std::uint8_t> out) {
  if (out.empty() || finished_) return 0;
  for (;;) {
    if (decoder_ && decoder_->pending_begin < decoder_->pending_end) {
      Decoder& d = *decoder_;
      const std::size_t n = std::min(out.size(), d.pending_end - d.pending_begin);
      std::memcpy(out.data(), d.ring.data() + d.pending_begin, n);
      d.pending_begin += n;
      return n;
    }
    if (!in_frame_) {
      auto started = start_frame();
      if (!started) return std::unexpected(started.error());
      if (!*started) {
        finished_ = true;
        return 0;
      }
      continue;
    }
    if (auto step = decode_step(); !step) return std::unexpected(step.error());
  }
}

}  // namespace rk::archive
