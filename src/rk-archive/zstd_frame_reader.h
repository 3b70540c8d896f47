#pragma once
// ZstdFrameReader: the decompressed tar stream of a .tar.zst. The frames are read here: any
// number of frames one after the other, skippable frames passed over, a frame whose window (or
// single-segment content size) is above 100 MiB refused from its header bytes before any window
// memory is taken, content checksums compared (a mismatch is reported after the frame's last
// byte was delivered). The blocks are decoded by libzstd's buffer-less decoder into a ring of
// window + block size bytes. An empty file is an empty stream.
//
// Errors are InvalidData ("zstd window too large", "zstd frame checksum mismatch", or the
// decoder's own text), UnexpectedEof "truncated zstd skippable frame" and UnexpectedEof "zstd
// frame is cut short" (the source ends inside a block). The source's errors pass through while
// the reader looks for the next frame or skips a skippable one; inside a frame (its header
// included) they are InvalidData, damage of the frame. After an error the
// reader is not used again.
//
// One thread uses a reader; it borrows its source.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"
#include "rk-source/item_source.h"

namespace rk::archive {

inline constexpr std::uint64_t kZstdWindowLimit = 104'857'600;  // 100 MiB

// A small first-in first-out ring of bytes read ahead from a source and not yet consumed.
class PushbackQueue {
 public:
  static constexpr std::size_t kCapacity = 32;
  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The i-th queued byte (i < count()).
  std::uint8_t at(std::size_t i) const { return storage_[(front_ + i) % kCapacity]; }
  // Appends (the caller keeps count() within kCapacity).
  void push(std::uint8_t b) {
    storage_[(front_ + count_) % kCapacity] = b;
    ++count_;
  }
  std::uint8_t pop() {
    const std::uint8_t b = storage_[front_];
    front_ = (front_ + 1) % kCapacity;
    --count_;
    return b;
  }

 private:
  std::array<std::uint8_t, kCapacity> storage_{};
  std::size_t front_ = 0;
  std::size_t count_ = 0;
};

// Fills out exactly: queued bytes first, then the source. A source that ends first fails with
// UnexpectedEof "failed to fill whole buffer" (bytes already placed stay in out).
std::expected<void, IoError> read_exact_through_pushback(PushbackQueue& queue, ByteReader& source,
                                                         std::span<std::uint8_t> out);

class ZstdFrameReader final : public ByteReader {
 public:
  explicit ZstdFrameReader(ByteReader& source);
  ~ZstdFrameReader() override;
  ZstdFrameReader(const ZstdFrameReader&) = delete;
  ZstdFrameReader& operator=(const ZstdFrameReader&) = delete;

  // 0 only for an empty out or at the clean end of the stream.
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out) override;

 private:
  std::expected<bool, IoError> fill_lookahead(std::size_t n);
  std::expected<void, IoError> check_window();
  std::expected<bool, IoError> start_frame();  // false: the stream ended cleanly
  std::expected<void, IoError> skip_skippable_frame();
  std::expected<void, IoError> decode_step();

  struct Decoder;
  ByteReader& source_;
  PushbackQueue queue_;
  std::unique_ptr<Decoder> decoder_;
  bool in_frame_ = false;
  bool finished_ = false;
};

}  // namespace rk::archive
