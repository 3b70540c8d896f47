/*
 * Cuts an LZMA2 stream into parts that can be decoded on their own and decodes them on several
 * threads at once. split_lzma2 walks the chunk headers and gives each part its range of packed
 * bytes and of output. decode_lzma2_parallel then lets the threads, the caller among them, claim
 * parts from a shared counter. The output ranges do not overlap, so they are written without a
 * lock; the mutex guards the first error. ParallelLzma2Reader puts this behind the ByteReader
 * interface and does the work on its first read.
 */
#include "rk-archive/sevenz/lzma2_parallel.h"

#include <lzma.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "rk-archive/lzma_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/stream_input.h"
#include "rk-decode/pixel_buffer.h"
#include "rk-platform/thread.h"

namespace rk::archive {

using rk::platform::IoError;
using rk::platform::IoErrorKind;

namespace {

SevenZError damaged() { return SevenZError::corrupt("LZMA2 chunk headers are damaged"); }

// One part through a raw decoder, with an end marker added behind it.
std::expected<void, SevenZError> decode_part(std::span<const std::uint8_t> packed,
                                             const Lzma2Part& part, std::uint8_t property,
                                             std::span<std::uint8_t> out) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  const auto dict = lzma2_dictionary_size(property);
  if (!dict) return std::unexpected(SevenZError::corrupt("invalid LZMA2 properties"));
  // No match reaches back before the part's start, so a dictionary as large as the part is enough:
  // 1 MiB for a 1 MiB part, even if the property says 64 MiB. This counts because every running
  // decoder has its own.
  options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      {*dict, std::max<std::uint64_t>(part.unpacked_size, LZMA_DICT_SIZE_MIN), 0xFFFFFFFFu}));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
    return std::unexpected(SevenZError::of(SevenZErrorKind::OutOfMemory));
  }
  stream.next_out = out.data() + part.unpacked_begin;
  stream.avail_out = static_cast<std::size_t>(part.unpacked_size);
  stream.next_in = packed.data() + part.packed_begin;
  stream.avail_in = part.packed_end - part.packed_begin;
  lzma_ret ret = lzma_code(&stream, LZMA_RUN);
  // The part's range stops before the next part or before the stream's own 0x00, so the decoder
  // has seen no end yet. Once input and output are both used up, that one byte lets it finish with
  // LZMA_STREAM_END.
  if (ret == LZMA_OK && stream.avail_in == 0 && stream.avail_out == 0) {
    static const std::uint8_t kEnd = 0x00;
    stream.next_in = &kEnd;
    stream.avail_in = 1;
    ret = lzma_code(&stream, LZMA_FINISH);
  }
  const bool whole = stream.avail_out == 0;
  lzma_end(&stream);
  if (ret == LZMA_MEM_ERROR) return std::unexpected(SevenZError::of(SevenZErrorKind::OutOfMemory));
  if (ret != LZMA_STREAM_END || !whole)
    return std::unexpected(SevenZError::corrupt("LZMA2 data is corrupt"));
  return {};
}

class ParallelLzma2Reader final : public ByteReader {
 public:
  ParallelLzma2Reader(ByteReader& input, std::uint64_t input_size, std::uint8_t property,
                      std::uint64_t unpacked_size, unsigned threads)
      : input_(input),
        input_size_(input_size),
        property_(property),
        unpacked_size_(unpacked_size),
        threads_(threads) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override {
    if (!decoded_) {
      decoded_ = true;
      if (auto ok = decode(); !ok) return std::unexpected(ok.error());
    }
    const std::size_t n = std::min(out.size(), output_.size() - taken_);
    std::memcpy(out.data(), output_.data() + taken_, n);
    taken_ += n;
    // Frees the output as soon as its last byte is handed out. The buffer is then empty, so later
    // reads return 0, the end of the stream.
    if (taken_ == output_.size()) rk::decode::PixelBuffer().swap(output_), taken_ = 0;
    return n;
  }

 private:
  std::expected<void, IoError> decode() {
    // The packed bytes live until this function returns, so they and the full output are in memory
    // together while decoding.
    auto packed = read_up_to(input_, input_size_);
    if (!packed) return std::unexpected(packed.error());
    try {
      output_.resize(static_cast<std::size_t>(unpacked_size_));
    } catch (const std::bad_alloc&) {
      return std::unexpected(IoError(IoErrorKind::OutOfMemory, "no memory for an LZMA2 block"));
    }
    auto ok = decode_lzma2_parallel(*packed, property_, output_, threads_);
    if (!ok) {
      const SevenZError& e = ok.error();
      if (e.kind == SevenZErrorKind::OutOfMemory) {
        return std::unexpected(IoError(IoErrorKind::OutOfMemory, "no memory for LZMA2 decoding"));
      }
      return std::unexpected(IoError(IoErrorKind::InvalidData, e.text));
    }
    return {};
  }

  ByteReader& input_;
  std::uint64_t input_size_;
  std::uint8_t property_;
  std::uint64_t unpacked_size_;
  unsigned threads_;
  bool decoded_ = false;
  // Zero-filled pages straight from the system: the decoders write every byte, so clearing a
  // block of a gigabyte first only doubled the time its first touch costs.
  rk::decode::PixelBuffer output_;
  std::size_t taken_ = 0;
};

}  // namespace

// Jumps from header to header by the packed sizes and decodes nothing. The stream must end with a
// 0x00 control byte, and it must hold at least one chunk, so an unpacked_size of 0 is refused.
std::expected<std::vector<Lzma2Part>, SevenZError> split_lzma2(std::span<const std::uint8_t> packed,
                                                               std::uint64_t unpacked_size) {
  std::vector<Lzma2Part> parts;
  std::size_t pos = 0;
  std::uint64_t produced = 0;
  while (true) {
    if (pos >= packed.size()) return std::unexpected(damaged());
    const std::uint8_t control = packed[pos];
    if (control == 0x00) break;
    std::size_t header = 0;
    std::uint64_t unpacked = 0, chunk_packed = 0;
    bool starts_part = false;
    if (control == 0x01 || control == 0x02) {
      if (pos + 3 > packed.size()) return std::unexpected(damaged());
      // Sizes are stored less one: the bytes 00 FF mean 256.
      unpacked = ((std::uint64_t{packed[pos + 1]} << 8) | packed[pos + 2]) + 1;
      chunk_packed = unpacked;
      header = 3;
    } else if (control >= 0x80) {
      if (pos + 5 > packed.size()) return std::unexpected(damaged());
      // The low five bits of control are bits 16 to 20 of the size less one: E1 00 00 gives
      // 0x10000 + 1 = 65537 bytes.
      unpacked = ((std::uint64_t{control & 0x1Fu} << 16) | (std::uint64_t{packed[pos + 1]} << 8) |
                  packed[pos + 2]) +
                 1;
      chunk_packed = ((std::uint64_t{packed[pos + 3]} << 8) | packed[pos + 4]) + 1;
      // From 0xC0 on a property byte follows the sizes. The length test above does not count it;
      // the check of next below does.
      header = control >= 0xC0 ? 6 : 5;
      starts_part = control >= 0xE0;
    } else {
      return std::unexpected(damaged());
    }
    // The first chunk must reset the dictionary, which 0x01 and the values from 0xE0 do. A 0x01
    // further on stays in the part it is found in.
    if (parts.empty() && !starts_part && control != 0x01) return std::unexpected(damaged());
    if (starts_part || parts.empty()) {
      if (!parts.empty()) parts.back().packed_end = pos;
      parts.push_back({pos, 0, produced, 0});
    }
    const std::uint64_t next = std::uint64_t{pos} + header + chunk_packed;
    if (next > packed.size()) return std::unexpected(damaged());
    pos = static_cast<std::size_t>(next);
    produced += unpacked;
    parts.back().unpacked_size += unpacked;
    // Together with the exact match after the loop, this keeps all parts inside the output;
    // decode_part relies on it and checks no bounds itself.
    if (produced > unpacked_size) return std::unexpected(damaged());
  }
  if (produced != unpacked_size || parts.empty()) return std::unexpected(damaged());
  parts.back().packed_end = pos;
  return parts;
}

std::expected<void, SevenZError> decode_lzma2_parallel(std::span<const std::uint8_t> packed,
                                                       std::uint8_t property,
                                                       std::span<std::uint8_t> out,
                                                       unsigned threads) {
  auto parts = split_lzma2(packed, out.size());
  if (!parts) return std::unexpected(parts.error());
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::optional<SevenZError> first_error;  // guarded by error_mutex
  auto work = [&] {
    for (;;) {
      // Hands out each index once, whichever thread asks, so a thread with small parts simply
      // takes more of them.
      const std::size_t i = next.fetch_add(1);
      if (i >= parts->size()) return;
      {
        std::lock_guard lock(error_mutex);
        // After a failure no further part is started, but those under way run to their end.
        if (first_error) return;
      }
      auto ok = decode_part(packed, (*parts)[i], property, out);
      if (!ok) {
        std::lock_guard lock(error_mutex);
        if (!first_error) first_error = ok.error();
        return;
      }
    }
  };
  // The caller works too, hence the minus one: 8 threads and 3 parts give 2 helpers, and 0 threads
  // give none. split_lzma2 returns at least one part, so this does not wrap.
  const unsigned helpers =
      static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), parts->size())) - 1;
  std::vector<rk::platform::Thread> pool;
  pool.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t) {
    pool.push_back(rk::platform::spawn_thread({"rk-7z-lzma2", 0}, work));
  }
  work();
  // The workers use this function's locals by reference, so they must be done before it returns.
  // It also makes reading first_error without the lock correct.
  for (auto& thread : pool) thread.join();
  if (first_error) return std::unexpected(*first_error);
  return {};
}

// Reads nothing yet. The input is held by reference and must outlive the reader.
std::unique_ptr<ByteReader> make_parallel_lzma2_reader(ByteReader& input, std::uint64_t input_size,
                                                       std::uint8_t property,
                                                       std::uint64_t unpacked_size,
                                                       unsigned threads) {
  return std::make_unique<ParallelLzma2Reader>(input, input_size, property, unpacked_size, threads);
}

}  // namespace rk::archive
