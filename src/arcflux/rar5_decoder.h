#pragma once
// The RAR 5.0 decoder: a stream of blocks (header, optional table description, LZ symbols)
// decoded into a ring window, with the filters the stream declares applied before the bytes are
// delivered. The caller feeds input in chunks with decompress and ends with finish; output that
// does not fit waits inside the decoder.
//
// Memory stays within the decoder's own limits whatever the stream declares: the window chosen at
// construction, the largest block body (16 MiB), at most kReadyLimit bytes decoded ahead of the
// caller, and at most kMaxPendingFilters declared filters.
//
// Not thread-safe: one thread at a time; it may be moved between threads.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "arcflux/bit_reader.h"
#include "arcflux/decompress_error.h"
#include "arcflux/rar5_tables.h"
#include "arcflux/zeroed_buffer.h"

namespace arcflux {

class Rar5Decoder {
 public:
  static constexpr std::uint64_t kMinWindow = 128 * 1024;
  static constexpr std::uint64_t kMaxWindow = 1024 * 1024 * 1024;
  static constexpr std::uint32_t kMaxFilterLength = 4 * 1024 * 1024;
  // A block stops decoding once this much output waits for the caller; it goes on when the
  // caller has taken some.
  static constexpr std::size_t kReadyLimit = 4 * 1024 * 1024;
  static constexpr std::size_t kMaxPendingFilters = 8192;

  // A decoder whose window is the smallest power of two not below the dictionary size, within
  // 128 KiB .. 1 GiB; expected_size is the output length (kUnknownSize: up to the last block).
  // OutputLimitExceeded when the window cannot be allocated.
  static std::expected<Rar5Decoder, DecompressError> create(std::uint64_t dictionary_size,
                                                            std::uint64_t expected_size);

  // The window size create chooses for a dictionary size.
  static std::uint64_t window_size_for(std::uint64_t dictionary_size);

  Rar5Decoder(Rar5Decoder&&) noexcept = default;
  Rar5Decoder& operator=(Rar5Decoder&&) noexcept = default;

  // Registers the output offset at which a member of a solid group starts (E8 / E8E9 filters
  // count file offsets from it); duplicates are ignored.
  void add_member_start(std::uint64_t offset);

  // Takes input whole or not at all and writes decoded bytes to the start of output.
  DecompressResult decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
  // After the input has ended: delivers what waits; Finished once the stream is complete.
  DecompressResult finish(std::span<std::uint8_t> output);

  std::uint64_t expected_size() const { return expected_size_; }
  std::uint64_t window_size() const { return window_size_; }
  bool failed() const { return failed_; }
  // Decoded bytes held inside the decoder, waiting for the filter stage or for the caller.
  std::size_t pending_output() const {
    return static_cast<std::size_t>(staged_) + (ready_.size() - ready_head_);
  }

 private:
  enum class State : std::uint8_t { ExpectingHeader = 0, InBlock = 1, Finished = 2 };
  enum class Filter : std::uint8_t { Delta = 0, E8 = 1, E8E9 = 2, Arm = 3 };

  struct PendingFilter {
    std::uint64_t start;
    std::uint32_t length;
    Filter kind;
    std::uint8_t channels;
  };

  Rar5Decoder() = default;

  std::expected<void, DecompressError> guarded_pump(std::span<const std::uint8_t> input,
                                                    bool take_input, std::span<std::uint8_t> output,
                                                    DecompressProgress& progress);
  std::expected<void, DecompressError> pump(std::span<const std::uint8_t> input, bool take_input,
                                            std::span<std::uint8_t> output,
                                            DecompressProgress& progress);
  // Reads a block header and body from the input queue; false while bytes are missing.
  std::expected<bool, DecompressError> start_block();
  // Decodes symbols of the current block; true when it decoded any or the block ended.
  std::expected<bool, DecompressError> decode_block();
  std::expected<void, DecompressError> decode_run();
  std::expected<void, DecompressError> read_filter();
  std::expected<void, DecompressError> copy_match(std::uint32_t length, std::uint64_t distance);
  std::expected<void, DecompressError> run_filter_stage();
  void end_block();
  void release_staged(std::size_t count);
  void deliver(std::span<std::uint8_t> output, DecompressProgress& progress);
  std::uint64_t output_position() const { return released_ + staged_; }
  DecompressResult fail(DecompressError error) {
    failed_ = true;
    return std::unexpected(error);
  }

  std::vector<std::uint8_t> input_queue_;
  std::size_t input_head_ = 0;
  ZeroedBuffer window_;
  // Decoded bytes not yet passed through the filter stage are the staged_ bytes that end at
  // write_pos_ in the window.
  std::uint64_t staged_ = 0;
  std::vector<PendingFilter> filters_;  // sorted by start, declaration order among equals
  std::vector<std::uint8_t> ready_;
  std::size_t ready_head_ = 0;
  std::vector<std::uint64_t> member_starts_;
  State state_ = State::ExpectingHeader;
  bool last_block_ = false;
  bool has_block_ = false;
  // An overlapping filter can never apply: nothing more will be released, so further input is
  // dropped rather than decoded into memory that could never be delivered.
  bool stalled_ = false;
  BitReader block_reader_;
  std::uint64_t expected_size_ = kUnknownSize;
  std::uint64_t released_ = 0;
  std::uint64_t window_size_ = 0;
  std::uint64_t window_mask_ = 0;
  std::uint64_t write_pos_ = 0;
  std::uint64_t rep_dist_[4] = {0, 0, 0, 0};
  std::optional<Rar5Tables> tables_;
  std::uint32_t last_length_ = 0;
  bool failed_ = false;
};

}  // namespace arcflux
