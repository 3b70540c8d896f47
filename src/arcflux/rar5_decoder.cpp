/*
 * Decodes a RAR 5 stream piece by piece, with input and output in spans of the caller's choosing.
 * Input is queued until a whole block is present; start_block then reads its header and tables,
 * and decode_run writes the decoded bytes to the window, where they count as staged. The filter
 * stage moves staged bytes to the ready queue, filtering them on the way, and deliver copies them
 * out. pump drives these steps in turn for both decompress and finish. The write position and the
 * staged and released counts tie the steps together and must change in step.
 */
#include "arcflux/rar5_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "arcflux/expected_try.h"
#include "arcflux/rar_filters.h"
#include "arcflux/window_copy.h"

namespace arcflux {
namespace {

constexpr std::size_t kStageEvery = 4096;
constexpr std::uint64_t kStageAbove = 1024 * 1024;

// Length of a match from its slot (main symbols 262.. and the length table).
template <class Reader>
std::expected<std::uint32_t, DecompressError> slot_length(Reader& reader, unsigned slot) {
  if (slot < 8) return slot + 2;
  // Four slots share each bit count. Slot 13 has 13 / 4 - 1 = 2 extra bits, so its lengths run
  // from (5 << 2) + 2 = 22 to 25.
  unsigned bits = slot / 4 - 1;
  auto extra = reader.read(bits);
  if (!extra) return std::unexpected(extra.error());
  return ((4 + (slot & 3)) << bits) + *extra + 2;
}

}  // namespace

std::uint64_t Rar5Decoder::window_size_for(std::uint64_t dictionary_size) {
  std::uint64_t wanted = std::min(std::max(dictionary_size, kMinWindow), kMaxWindow);
  // The size must be a power of two because positions are wrapped with window_mask_, so kMinWindow
  // has to be one itself. From a smaller minimum, a wanted 5 MiB ends as 8 MiB.
  std::uint64_t size = kMinWindow;
  while (size < wanted) size <<= 1;
  return size;
}

std::expected<Rar5Decoder, DecompressError> Rar5Decoder::create(std::uint64_t dictionary_size,
                                                                std::uint64_t expected_size) {
  Rar5Decoder decoder;
  decoder.window_size_ = window_size_for(dictionary_size);
  decoder.window_mask_ = decoder.window_size_ - 1;
  decoder.window_ = ZeroedBuffer::allocate(decoder.window_size_);
  if (decoder.window_.empty()) return std::unexpected(DecompressError::OutputLimitExceeded);
  decoder.expected_size_ = expected_size;
  return decoder;
}

// Keeps the starts sorted and free of duplicates, as run_filter_stage finds the member of a filter
// by binary search.
void Rar5Decoder::add_member_start(std::uint64_t offset) {
  auto at = std::lower_bound(member_starts_.begin(), member_starts_.end(), offset);
  if (at == member_starts_.end() || *at != offset) member_starts_.insert(at, offset);
}

DecompressResult Rar5Decoder::decompress(std::span<const std::uint8_t> input,
                                         std::span<std::uint8_t> output) {
  if (failed_) return std::unexpected(DecompressError::Corrupt);
  DecompressProgress progress;
  if (auto pumped = guarded_pump(input, true, output, progress); !pumped)
    return fail(pumped.error());
  return progress;
}

DecompressResult Rar5Decoder::finish(std::span<std::uint8_t> output) {
  if (failed_) return std::unexpected(DecompressError::Corrupt);
  // Blocks whose bytes all arrived but that paused for the caller go on decoding here.
  DecompressProgress progress;
  if (auto pumped = guarded_pump({}, false, output, progress); !pumped) return fail(pumped.error());
  progress.consumed = 0;
  // Finished is reported only when no byte is staged or ready; until then the caller gets what was
  // produced and has to call again.
  bool nothing_waits = staged_ == 0 && ready_head_ == ready_.size();
  if (state_ == State::Finished || (released_ == expected_size_ && nothing_waits) ||
      (state_ == State::ExpectingHeader && expected_size_ == 0 &&
       input_head_ == input_queue_.size())) {
    has_block_ = false;
    state_ = State::Finished;
    if (nothing_waits) {
      progress.status = DecompressStatus::Finished;
      return progress;
    }
  }
  if (progress.produced > 0) return progress;
  // Nothing came out and the stream is not complete, so its input was cut short. An output span
  // without room also ends here while bytes wait, so callers must pass a non-empty one.
  return fail(DecompressError::UnexpectedEnd);
}

void Rar5Decoder::deliver(std::span<std::uint8_t> output, DecompressProgress& progress) {
  std::size_t room = output.size() - progress.produced;
  std::size_t waiting = ready_.size() - ready_head_;
  std::size_t n = std::min(room, waiting);
  if (n == 0) return;
  std::memcpy(output.data() + progress.produced, ready_.data() + ready_head_, n);
  ready_head_ += n;
  progress.produced += n;
  // Storage is reset only when everything was delivered; a partly delivered front is dropped later
  // by run_filter_stage.
  if (ready_head_ == ready_.size()) {
    ready_.clear();
    ready_head_ = 0;
  }
}

std::expected<void, DecompressError> Rar5Decoder::guarded_pump(std::span<const std::uint8_t> input,
                                                               bool take_input,
                                                               std::span<std::uint8_t> output,
                                                               DecompressProgress& progress) {
  // Queues that cannot grow fail the stream instead of throwing out of the library.
  try {
    return pump(input, take_input, output, progress);
  } catch (const std::bad_alloc&) {
    return std::unexpected(DecompressError::OutputLimitExceeded);
  }
}

std::expected<void, DecompressError> Rar5Decoder::pump(std::span<const std::uint8_t> input,
                                                       bool take_input,
                                                       std::span<std::uint8_t> output,
                                                       DecompressProgress& progress) {
  bool taken = !take_input;
  for (;;) {
    deliver(output, progress);
    bool nothing_waits = staged_ == 0 && ready_head_ == ready_.size();
    if (released_ == expected_size_ && nothing_waits) {
      has_block_ = false;
      state_ = State::Finished;
      return {};
    }
    if (state_ == State::Finished) return {};
    // If this happens before the input was taken, consumed is not raised and the caller must offer
    // the same input again.
    if (progress.produced == output.size() && ready_head_ != ready_.size()) return {};
    if (!taken) {
      taken = true;
      progress.consumed = input.size();
      if (!stalled_) input_queue_.insert(input_queue_.end(), input.begin(), input.end());
    }
    if (stalled_) {
      // A stalled stream releases nothing more, so further input counts as consumed but is dropped
      // to keep the queue from growing.
      input_queue_.clear();
      input_head_ = 0;
      return {};
    }
    if (state_ == State::ExpectingHeader) {
      auto started = start_block();
      if (!started) return std::unexpected(started.error());
      if (!*started) return {};
      state_ = State::InBlock;
      continue;
    }
    auto progressed = decode_block();
    if (!progressed) return std::unexpected(progressed.error());
    if (!*progressed) return {};
  }
}

// Takes nothing from the queue until header and body are complete, so after a false return the
// next call starts again at the same bytes with more input behind them.
std::expected<bool, DecompressError> Rar5Decoder::start_block() {
  const std::uint8_t* q = input_queue_.data() + input_head_;
  std::size_t queued = input_queue_.size() - input_head_;
  if (queued < 2) return false;
  std::uint8_t flags = q[0];
  unsigned size_bytes = ((flags >> 3) & 7) + 1;
  if (size_bytes > 3) return std::unexpected(DecompressError::Corrupt);
  if (queued < 2 + size_bytes) return false;
  // For the header C3 93 0A the flags give one size byte, and 0x5A ^ 0xC3 ^ 0x0A = 0x93 matches
  // the second byte, so the body has 10 bytes.
  std::uint8_t check = 0x5A ^ flags;
  std::size_t body_size = 0;
  for (unsigned i = 0; i < size_bytes; ++i) {
    check ^= q[2 + i];
    body_size |= std::size_t{q[2 + i]} << (8 * i);
  }
  if (check != q[1]) return std::unexpected(DecompressError::BadHeader);
  if (body_size == 0) return std::unexpected(DecompressError::Corrupt);
  std::size_t header_size = 2 + size_bytes;
  if (queued < header_size + body_size) return false;

  // The body is copied first, as clearing or erasing the queue below invalidates q.
  std::vector<std::uint8_t> body(q + header_size, q + header_size + body_size);
  input_head_ += header_size + body_size;
  if (input_head_ == input_queue_.size()) {
    input_queue_.clear();
    input_head_ = 0;
  } else if (input_head_ > input_queue_.size() / 2) {
    input_queue_.erase(input_queue_.begin(), input_queue_.begin() + std::ptrdiff_t(input_head_));
    input_head_ = 0;
  }
  // The low three flag bits tell how much of the last byte counts: 10 bytes with a value of 3 give
  // 9 * 8 + 3 + 1 = 76 bits. An empty body was refused above, so the subtraction cannot wrap.
  block_reader_.reset(std::move(body), std::uint64_t{body_size - 1} * 8 + (flags & 7) + 1);
  has_block_ = true;
  if (flags & 0x80) {
    // Tables stand at the front of the body and stay in force for later blocks without bit 0x80.
    // The first block must bring them, as decode_run uses tables_ unchecked.
    auto tables = read_rar5_tables(block_reader_);
    if (!tables) return std::unexpected(tables.error());
    tables_ = std::move(*tables);
  } else if (!tables_) {
    return std::unexpected(DecompressError::Corrupt);
  }
  last_block_ = (flags & 0x40) != 0;
  return true;
}

// Returns true after ending the block or decoding a run, so that pump goes round again; false
// makes pump return to the caller.
std::expected<bool, DecompressError> Rar5Decoder::decode_block() {
  bool any = false;
  for (;;) {
    if (block_reader_.at_end()) {
      end_block();
      // A short block may never reach kStageEvery, so the stage also runs at the block's end.
      ARCFLUX_TRY(run_filter_stage());
      return true;
    }
    if (output_position() >= expected_size_) {
      ARCFLUX_TRY(run_filter_stage());
      return any;
    }
    if (staged_ > kStageAbove) ARCFLUX_TRY(run_filter_stage());
    // Decoding pauses inside the block while enough bytes are ready; block_reader_ keeps the place
    // for the next call.
    if (ready_.size() - ready_head_ >= kReadyLimit || stalled_) return any;
    ARCFLUX_TRY(decode_run());
    any = true;
    if (staged_ >= kStageEvery) ARCFLUX_TRY(run_filter_stage());
  }
}

// Decodes symbols until the staged bytes reach the filter stage's threshold, the output reaches
// the expected size or the block ends. Literals and new matches, nearly all of the symbols,
// work on local copies of the write position and the staged count.
std::expected<void, DecompressError> Rar5Decoder::decode_run() {
  BufferedBitCursor reader(block_reader_.cursor());
  const Rar5Tables& tables = *tables_;
  std::uint8_t* const window = window_.data();
  const std::uint64_t mask = window_mask_;
  std::uint64_t wp = write_pos_;
  std::uint64_t staged = staged_;
  std::uint64_t room = expected_size_ - released_;  // staged bytes at which the stream is complete
  // With 100 bytes staged the run aims for 4096; with 5000, held back by a filter still waiting
  // for its range, it aims for 5001 and so still moves on.
  std::uint64_t stage_at = std::max<std::uint64_t>(kStageEvery, staged + 1);
  auto sync = [&] {
    write_pos_ = wp;
    staged_ = staged;
    block_reader_.set_cursor(reader.cursor());
  };
  // The stage threshold stays where the run began: a stream of repeat symbols must not carry
  // the run on past the window while no filter stage releases the staged bytes.
  auto reload = [&] {
    reader = BufferedBitCursor(block_reader_.cursor());
    wp = write_pos_;
    staged = staged_;
    room = expected_size_ - released_;
  };
  auto fail = [&](DecompressError error) -> std::expected<void, DecompressError> {
    sync();
    return std::unexpected(error);
  };
  // The body runs at least once, which holds only because decode_block has just checked that the
  // block has bits left and the expected size is not reached.
  do {
    auto symbol = tables.main.decode(reader);
    if (!symbol) return fail(symbol.error());
    const unsigned sym = *symbol;
    if (sym < 256) {
      window[wp] = static_cast<std::uint8_t>(sym);
      wp = (wp + 1) & mask;
      ++staged;
      continue;
    }
    if (sym >= 262) {
      auto length = slot_length(reader, sym - 262);
      if (!length) return fail(length.error());
      auto slot = tables.distance.decode(reader);
      if (!slot) return fail(slot.error());
      const unsigned d = *slot;
      std::uint64_t distance = d + 1;
      if (d >= 4) {
        const unsigned bits = d / 2 - 1;
        std::uint64_t extra;
        if (bits <= 3) {
          auto direct = reader.read(bits);
          if (!direct) return fail(direct.error());
          extra = *direct;
        } else {
          // Above three extra bits the low four have their own code. Slot 13 has 5 bits: (3 << 5)
          // + 1 = 97, a high bit of 1 adds 16 and a low code of 7 makes 120.
          auto high = reader.read(bits - 4);
          if (!high) return fail(high.error());
          auto low = tables.low_distance.decode(reader);
          if (!low) return fail(low.error());
          extra = (std::uint64_t{*high} << 4) + *low;
        }
        distance = (std::uint64_t{2 + (d & 1)} << bits) + 1 + extra;
      }
      if (distance > window_size_) return fail(DecompressError::InvalidDistance);
      std::uint32_t len = *length;
      // Far matches are stretched: length 5 at distance 0x3000 becomes 7. last_length_ keeps the
      // stretched value from before the cut to the room left, so symbol 257 repeats it without
      // stretching it again.
      if (distance > 0x100) ++len;
      if (distance > 0x2000) ++len;
      if (distance > 0x40000) ++len;
      rep_dist_[3] = rep_dist_[2];
      rep_dist_[2] = rep_dist_[1];
      rep_dist_[1] = rep_dist_[0];
      rep_dist_[0] = distance;
      last_length_ = len;
      std::uint64_t n = std::min<std::uint64_t>(len, room - staged);
      window_copy(window, mask, wp, distance, n);
      wp = (wp + n) & mask;
      staged += n;
      continue;
    }
    // The rarer symbols work on the decoder's own state.
    sync();
    if (sym == 256) {
      // read_filter may run the filter stage, which turns staged bytes into released ones, so
      // reload has to work out room again.
      ARCFLUX_TRY(read_filter());
    } else if (sym == 257) {
      if (last_length_ == 0) return std::unexpected(DecompressError::Corrupt);
      ARCFLUX_TRY(copy_match(last_length_, rep_dist_[0]));
    } else {
      unsigned index = sym - 258;
      std::uint64_t distance = rep_dist_[index];
      // The chosen distance moves to the front: 10 20 30 40 with symbol 260 becomes 30 10 20 40.
      for (unsigned i = index; i > 0; --i) rep_dist_[i] = rep_dist_[i - 1];
      rep_dist_[0] = distance;
      // This reads from block_reader_, not reader, because sync has handed the position over and
      // reload takes it back.
      auto slot = tables.length.decode(block_reader_);
      if (!slot) return std::unexpected(slot.error());
      auto length = slot_length(block_reader_, *slot);
      if (!length) return std::unexpected(length.error());
      ARCFLUX_TRY(copy_match(*length, distance));
    }
    reload();
  } while (staged < stage_at && staged < room && !reader.at_end());
  sync();
  return {};
}

void Rar5Decoder::end_block() {
  has_block_ = false;
  block_reader_.reset({});
  state_ = State::ExpectingHeader;
  // With an unknown size the last block settles it, which lets pump see the end once all bytes are
  // released.
  if (last_block_ && expected_size_ == kUnknownSize) expected_size_ = output_position();
}

// Moves write_pos_ and staged_ directly, so decode_run must sync before the call and reload after
// it. A match that passes the expected size is cut, while last_length_ keeps the full length.
std::expected<void, DecompressError> Rar5Decoder::copy_match(std::uint32_t length,
                                                             std::uint64_t distance) {
  if (distance == 0 || distance > window_size_)
    return std::unexpected(DecompressError::InvalidDistance);
  if (length < 2) return std::unexpected(DecompressError::Corrupt);
  last_length_ = length;
  std::uint64_t left = expected_size_ - output_position();
  std::uint64_t n = std::min<std::uint64_t>(length, left);
  if (n == 0) return {};
  window_copy(window_.data(), window_mask_, write_pos_, distance, n);
  write_pos_ = (write_pos_ + n) & window_mask_;
  staged_ += n;
  return {};
}

std::expected<void, DecompressError> Rar5Decoder::read_filter() {
  std::uint64_t base = output_position();
  auto block_start = read_rar5_filter_data(block_reader_);
  if (!block_start) return std::unexpected(block_start.error());
  auto length = read_rar5_filter_data(block_reader_);
  if (!length) return std::unexpected(length.error());
  // The bytes of a filter stay in the window until its whole range is staged, so a range too long
  // for the window would lose its start before it could be filtered.
  if (*length < 4 || *length > kMaxFilterLength || *length > window_size_ / 2)
    return std::unexpected(DecompressError::Corrupt);
  auto kind = block_reader_.read(3);
  if (!kind) return std::unexpected(kind.error());
  if (*kind > 3) return std::unexpected(DecompressError::Unsupported);
  std::uint8_t channels = 0;
  if (*kind == 0) {
    auto value = block_reader_.read(5);
    if (!value) return std::unexpected(value.error());
    channels = static_cast<std::uint8_t>(*value + 1);
  }
  if (filters_.size() >= kMaxPendingFilters) {
    ARCFLUX_TRY(run_filter_stage());
    if (filters_.size() >= kMaxPendingFilters) return std::unexpected(DecompressError::Corrupt);
  }
  PendingFilter filter{base + *block_start, *length, static_cast<Filter>(*kind), channels};
  // run_filter_stage looks only at the first filter left, so the list must stay ordered by start;
  // a filter with an equal start goes behind those already there.
  auto at =
      std::upper_bound(filters_.begin(), filters_.end(), filter.start,
                       [](std::uint64_t start, const PendingFilter& f) { return start < f.start; });
  filters_.insert(at, filter);
  return {};
}

// Copies the oldest count staged bytes to ready_. Filters then change the copy, and matches go on
// reading unfiltered bytes from the window. count must not exceed staged_.
void Rar5Decoder::release_staged(std::size_t count) {
  // The mask puts a wrapped difference right: with a mask of 0xFF, write position 10 and 30 staged
  // bytes, the oldest is at 236.
  std::uint64_t start = (write_pos_ - staged_) & window_mask_;
  std::size_t at = ready_.size();
  ready_.resize(at + count);
  window_read(window_.data(), window_mask_, start, count, ready_.data() + at);
  staged_ -= count;
  released_ += count;
}

std::expected<void, DecompressError> Rar5Decoder::run_filter_stage() {
  if (ready_head_ > 0 && ready_head_ >= ready_.size() / 2) {
    ready_.erase(ready_.begin(), ready_.begin() + std::ptrdiff_t(ready_head_));
    ready_head_ = 0;
  }
  std::size_t removed = 0;
  // Used filters are only counted in the loop and erased together, because f refers into filters_.
  // Each way out after one was applied must call this, or it would be met again.
  auto finish_stage = [&] {
    filters_.erase(filters_.begin(), filters_.begin() + std::ptrdiff_t(removed));
  };
  for (;;) {
    if (removed == filters_.size()) {
      release_staged(staged_);
      finish_stage();
      return {};
    }
    const PendingFilter& f = filters_[removed];
    if (f.start > released_) {
      std::uint64_t gap = f.start - released_;
      // With released_ at 1000, 300 bytes staged and a filter at 1200, 200 bytes go out first. A
      // filter length of 150 then has to wait, as only 100 bytes are left.
      std::size_t n = static_cast<std::size_t>(std::min(staged_, gap));
      release_staged(n);
      if (n < gap) break;
    }
    // The filter's first bytes have already been released, as when it overlaps the one before it,
    // so it can no longer be applied. It stays first in the list and holds back everything after
    // it.
    if (f.start < released_) {
      stalled_ = true;
      break;
    }
    if (staged_ < f.length) break;
    if (f.kind == Filter::Arm) {
      finish_stage();
      return std::unexpected(DecompressError::Unsupported);
    }
    std::size_t at = ready_.size();
    release_staged(f.length);
    // The span is made after release_staged because growing ready_ may move its storage; the index
    // stays valid.
    std::span<std::uint8_t> data(ready_.data() + at, f.length);
    if (f.kind == Filter::Delta) {
      delta_decode(f.channels, data);
    } else {
      auto member = std::upper_bound(member_starts_.begin(), member_starts_.end(), f.start);
      std::uint64_t member_start = member == member_starts_.begin() ? 0 : *(member - 1);
      // The offset counts from the member's start and wraps at 16 MiB: with starts 0 and 5000, a
      // filter at 5200 gets 200. A filter before the first recorded start counts from 0.
      auto offset = static_cast<std::uint32_t>((f.start - member_start) % 0x1000000);
      x86_call_decode(data, offset, f.kind == Filter::E8E9, true);
    }
    ++removed;
  }
  finish_stage();
  return {};
}

}  // namespace arcflux
