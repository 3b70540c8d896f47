/*
 * Supplies packed data through a chain of readers, where each one pulls from the one below it.
 * RarRangeReader gets its bytes from the file through read_full_at, RarDecryptingReader decrypts
 * them a chunk at a time, and RarFramedReader holds bytes back until walk_headers has followed the
 * block framing over them. The last two keep a buffer in which begin_ and end_ bound the bytes not
 * yet handed out.
 */
#include "rk-archive/rar/rar_packed_readers.h"

#include <algorithm>
#include <cstring>

#include "rk-archive/rar/rar_headers.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

std::expected<std::size_t, IoError> read_full_at(const rk::platform::ReadOnlyFile& file,
                                                 std::uint64_t offset,
                                                 std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto n = file.read_at(offset + done, buffer.subspan(done));
    if (!n) return std::unexpected(n.error());
    // One read may bring fewer bytes than asked, hence the loop; 0 is the end of the file, which
    // callers see as a count below the buffer's size.
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

std::expected<std::size_t, IoError> RarRangeReader::read(std::span<std::uint8_t> buffer) {
  if (remaining_ == 0 || buffer.empty()) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
  auto n = read_full_at(*file_, offset_, buffer.first(want));
  if (!n) return std::unexpected(n.error());
  // Returns before offset_ and remaining_ move, so a failed read does not count as progress.
  if (*n < want)
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof, std::string(truncated_text_)));
  offset_ += *n;
  remaining_ -= *n;
  return *n;
}

std::expected<std::size_t, IoError> RarDecryptingReader::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  if (begin_ == end_) {
    if (at_end_) return 0;
    std::size_t filled = 0;
    // Short inner reads are gathered until the chunk is full, because CBC decrypts whole 16-byte
    // blocks; a full chunk of 65,536 bytes is 4,096 of them.
    while (filled < buffer_.size()) {
      auto n = inner_->read(std::span(buffer_).subspan(filled));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) {
        at_end_ = true;
        break;
      }
      filled += *n;
    }
    // Whole blocks only: a tail shorter than a block can only come at the very end.
    decryptor_.decrypt_in_place(std::span(buffer_).first(filled));
    begin_ = 0;
    end_ = filled;
    // Happens when the data ended exactly on a chunk boundary: after 131,072 bytes, the third fill
    // finds nothing.
    if (filled == 0) return 0;
  }
  const std::size_t n = std::min(buffer.size(), end_ - begin_);
  std::memcpy(buffer.data(), buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

std::expected<void, IoError> RarFramedReader::walk_headers() {
  const auto malformed = [] {
    return std::unexpected(IoError(IoErrorKind::InvalidData, std::string(kFramingMalformed)));
  };
  // Offsets here count from the start of the run, so they stay valid when read shifts the buffer;
  // subtracting base_ turns them into buffer positions.
  const std::uint64_t buffered_end = base_ + end_;
  while (!stream_end_) {
    // If a block at offset 0 advances by 100,000 and 65,536 bytes are buffered, the next header
    // lies beyond the buffer and all 65,536 bytes may go out.
    if (next_header_ >= buffered_end) {
      releasable_ = buffered_end;  // all of it lies inside a block body
      return {};
    }
    const auto at =
        std::span(buffer_).subspan(static_cast<std::size_t>(next_header_ - base_),
                                   static_cast<std::size_t>(buffered_end - next_header_));
    const FramingStep step = rar5_framing_step(at);
    // The header is cut off by the buffer's end. Bytes before it may go out, while its first part
    // waits for the next fill.
    if (step.needs_more) {
      releasable_ = next_header_;
      return {};
    }
    if (!step.valid) return malformed();
    const std::uint64_t next = next_header_ + step.advance;
    if (next > length_) return malformed();
    if (step.last) {
      stream_end_ = next;
      releasable_ = next;
      return {};
    }
    next_header_ = next;
  }
  return {};
}

std::expected<std::size_t, IoError> RarFramedReader::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  for (;;) {
    const std::uint64_t current = base_ + begin_;
    const std::uint64_t available = std::min(releasable_, base_ + end_);
    if (current < available) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), available - current));
      std::memcpy(buffer.data(), buffer_.data() + begin_, n);
      begin_ += n;
      return n;
    }
    if (stream_end_) return 0;
    // Keep the unchecked bytes (part of a block header) and read on behind them.
    if (begin_ > 0) {
      // Shifting also makes room: with end_ at the buffer's size, the inner reader would get an
      // empty span and its 0 would pass for the end of the run. Raising base_ by the same amount
      // keeps the run offset of the next byte unchanged.
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      base_ += begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    auto n = inner_->read(std::span(buffer_).subspan(end_));
    if (!n) return std::unexpected(n.error());
    // The run ended before a last block was found.
    if (*n == 0)
      return std::unexpected(IoError(IoErrorKind::InvalidData, std::string(kFramingMalformed)));
    end_ += *n;
    if (auto walked = walk_headers(); !walked) return std::unexpected(walked.error());
  }
}

}  // namespace rk::archive
