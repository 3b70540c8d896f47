/*
 * Decompresses gzip or raw deflate data from a borrowed source into the caller's buffer. The
 * format picks the window setting when the decoder starts, and again decides at a stream's end
 * whether to look for another member. A setup failure is held in the state until read reports it.
 */
#include "rk-archive/inflate_reader.h"

#include <zlib.h>

#include <string>

#include "rk-archive/source_terms.h"
#include "rk-archive/stream_input.h"

namespace rk::archive {

using rk::platform::IoError;
using rk::platform::IoErrorKind;

struct InflateReader::State {
  State(ByteReader& source, InflateFormat format) : input(source), format(format) {
    // 16 + 15: a gzip wrapper with the largest window; -15: raw deflate.
    init_status = inflateInit2(&z, format == InflateFormat::Gzip ? 16 + MAX_WBITS : -MAX_WBITS);
  }
  ~State() {
    if (init_status == Z_OK) inflateEnd(&z);
  }
  StreamInput input;
  InflateFormat format;
  z_stream z{};
  int init_status = Z_OK;
  bool finished = false;
};

InflateReader::InflateReader(ByteReader& source, InflateFormat format)
    : state_(std::make_unique<State>(source, format)) {}

InflateReader::~InflateReader() = default;

std::expected<std::size_t, IoError> InflateReader::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (s.init_status != Z_OK) {
    return std::unexpected(IoError(IoErrorKind::OutOfMemory, "cannot set up the deflate decoder"));
  }
  if (out.empty() || s.finished) return 0;
  for (;;) {
    auto more = s.input.fill();
    if (!more) return std::unexpected(more.error());
    s.z.next_in = const_cast<Bytef*>(s.input.data());
    s.z.avail_in = static_cast<uInt>(s.input.available());
    s.z.next_out = out.data();
    // avail_out is a 32-bit count, so a larger span is filled over several reads of at most 1 GiB
    // each.
    s.z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
    const uInt offered = s.z.avail_out;
    const int ret = inflate(&s.z, Z_NO_FLUSH);
    s.input.consume(s.input.available() - s.z.avail_in);
    const std::size_t produced = offered - s.z.avail_out;
    if (ret == Z_STREAM_END) {
      if (s.format == InflateFormat::RawDeflate) {
        s.finished = true;
      } else {
        // Another gzip member follows only where its magic number does; anything else after
        // a member (zeros, a tape's padding, other data) is no part of the stream, as gzip and
        // GNU tar read it.
        auto next = s.input.fill_at_least(2);
        if (!next) return std::unexpected(next.error());
        if (*next >= 2 && s.input.data()[0] == 0x1F && s.input.data()[1] == 0x8B) {
          // The reset keeps the decoder's memory and its gzip setting; the next pass or read
          // points it at the remaining input.
          inflateReset(&s.z);
        } else {
          s.finished = true;
        }
      }
      // A member may hold no data at all. Returning 0 for it would signal the end, so the loop
      // decodes the next member instead.
      if (produced > 0 || s.finished) return produced;
      continue;
    }
    if (ret == Z_MEM_ERROR) {
      return std::unexpected(
          IoError(IoErrorKind::OutOfMemory, "out of memory in the deflate decoder"));
    }
    // Z_BUF_ERROR is not listed because it only means that no progress was possible; the checks
    // below then either fetch more input or report a cut-off stream. zlib may leave msg null,
    // hence the fallback text.
    if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_STREAM_ERROR) {
      return std::unexpected(
          IoError(IoErrorKind::InvalidData, s.z.msg ? s.z.msg : "corrupt deflate stream"));
    }
    // Comes before the end check so that the last bytes of a cut-off stream are delivered; the
    // error follows on a later read.
    if (produced > 0) return produced;
    if (s.input.at_end()) {
      return std::unexpected(
          IoError(IoErrorKind::UnexpectedEof, "the compressed stream ends before its end marker"));
    }
  }
}

}  // namespace rk::archive
