/*
 * Decompresses bzip2 data from a borrowed source straight into the caller's buffer. The
 * constructor starts the decoder, but a failure there is kept and reported by read. A read feeds
 * buffered input to libbz2 until there are bytes to return, an error, or the end of the data,
 * after which reads return 0.
 */
#include "rk-archive/bzip2_reader.h"

#include <bzlib.h>

#include "rk-archive/source_terms.h"
#include "rk-archive/stream_input.h"

namespace rk::archive {

using rk::platform::IoError;
using rk::platform::IoErrorKind;

// Lives on the heap, so bz keeps its address: libbz2's internal state points back to the bz_stream
// it was set up with.
struct Bzip2Reader::State {
  State(ByteReader& source, bool concatenated) : input(source), concatenated(concatenated) {
    init_status = BZ2_bzDecompressInit(&bz, 0, 0);
  }
  ~State() {
    if (init_status == BZ_OK) BZ2_bzDecompressEnd(&bz);
  }
  StreamInput input;
  bool concatenated;
  bz_stream bz{};
  int init_status = BZ_OK;
  bool finished = false;
};

Bzip2Reader::Bzip2Reader(ByteReader& source, bool concatenated)
    : state_(std::make_unique<State>(source, concatenated)) {}

Bzip2Reader::~Bzip2Reader() = default;

std::expected<std::size_t, IoError> Bzip2Reader::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (s.init_status != BZ_OK) {
    return std::unexpected(IoError(IoErrorKind::OutOfMemory, "cannot set up the bzip2 decoder"));
  }
  if (out.empty() || s.finished) return 0;
  for (;;) {
    auto more = s.input.fill();
    if (!more) return std::unexpected(more.error());
    s.bz.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(s.input.data()));
    s.bz.avail_in = static_cast<unsigned>(s.input.available());
    s.bz.next_out = reinterpret_cast<char*>(out.data());
    // avail_out is an unsigned int, so one call offers at most 1 GiB; a 4 GiB span cast straight
    // to 32 bits would offer 0 bytes.
    const unsigned offered = static_cast<unsigned>(std::min<std::size_t>(out.size(), 1u << 30));
    s.bz.avail_out = offered;
    const int ret = BZ2_bzDecompress(&s.bz);
    s.input.consume(s.input.available() - s.bz.avail_in);
    const std::size_t produced = offered - s.bz.avail_out;
    if (ret == BZ_STREAM_END) {
      // Another stream follows only where its header does ("BZh" and the block size); anything
      // else after a stream (zeros, other data) is no part of it, as bzip2 reads it.
      bool another = false;
      if (s.concatenated) {
        auto next = s.input.fill_at_least(4);
        if (!next) return std::unexpected(next.error());
        const std::uint8_t* d = s.input.data();
        another = *next >= 4 && d[0] == 'B' && d[1] == 'Z' && d[2] == 'h' && d[3] >= '1' &&
                  d[3] <= '9';
      }
      if (another) {
        // libbz2 has no reset call, so the decoder is ended and set up anew. If that fails,
        // init_status keeps the destructor from ending it again; bytes already produced go out
        // first, and the next read reports the failure.
        BZ2_bzDecompressEnd(&s.bz);
        s.bz = bz_stream{};
        s.init_status = BZ2_bzDecompressInit(&s.bz, 0, 0);
        if (s.init_status != BZ_OK && produced == 0) {
          return std::unexpected(
              IoError(IoErrorKind::OutOfMemory, "cannot set up the bzip2 decoder"));
        }
      } else {
        s.finished = true;
      }
      // An empty stream produces nothing, and returning 0 would look like the end of the data, so
      // the loop goes on to the next stream.
      if (produced > 0 || s.finished) return produced;
      continue;
    }
    if (ret == BZ_MEM_ERROR) {
      return std::unexpected(
          IoError(IoErrorKind::OutOfMemory, "out of memory in the bzip2 decoder"));
    }
    if (ret == BZ_DATA_ERROR_MAGIC) {
      return std::unexpected(IoError(IoErrorKind::InvalidData, "not bzip2 data"));
    }
    if (ret != BZ_OK) {
      return std::unexpected(IoError(IoErrorKind::InvalidData, "bzip2 data is corrupt"));
    }
    if (produced > 0) return produced;
    if (s.input.at_end()) {
      return std::unexpected(
          IoError(IoErrorKind::UnexpectedEof, "the compressed stream ends before its end marker"));
    }
  }
}

}  // namespace rk::archive
