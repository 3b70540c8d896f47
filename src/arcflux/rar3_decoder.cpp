/*
 * Runs a member through three phases: decompress collects input, the first finish decodes it all,
 * and deliver hands the result out in pieces until the phase is Done. The decoding state is
 * created at the first member that is not empty, and only a solid decoder keeps it for the next
 * one. Errors during gathering or decoding go through fail, after which each call to decompress or
 * finish returns Corrupt, whatever the first error was.
 */
#include "arcflux/rar3_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "arcflux/expected_try.h"
#include "arcflux/rar3_state.h"

namespace arcflux {

Rar3Decoder::Rar3Decoder(std::uint64_t expected_size, bool solid)
    : expected_size_(expected_size), solid_(solid) {}
// Defaulted here, where Rar3State is complete, because the unique_ptr member must be able to
// destroy it.
Rar3Decoder::Rar3Decoder(Rar3Decoder&&) noexcept = default;
Rar3Decoder& Rar3Decoder::operator=(Rar3Decoder&&) noexcept = default;
Rar3Decoder::~Rar3Decoder() = default;

bool Rar3Decoder::start_member(std::uint64_t expected_size) {
  if (!solid_ || failed_ || phase_ != Phase::Done) return false;
  expected_size_ = expected_size;
  gathered_.clear();
  phase_ = Phase::Gathering;
  return true;
}

DecompressResult Rar3Decoder::fail(DecompressError error) {
  failed_ = true;
  gathered_ = {};
  decoded_ = {};
  state_.reset();
  return std::unexpected(error);
}

// With 1500 decoded bytes and a 700-byte output, three calls give 700, 700 and 100, and the third
// moves the phase to Done. An empty member gets there on its first call, even with an empty
// output.
std::uint64_t Rar3Decoder::deliver(std::span<std::uint8_t> output) {
  std::size_t n = std::min(output.size(), decoded_.size() - delivery_pos_);
  if (n > 0) std::memcpy(output.data(), decoded_.data() + delivery_pos_, n);
  delivery_pos_ += n;
  if (delivery_pos_ == decoded_.size()) {
    decoded_ = {};
    delivery_pos_ = 0;
    phase_ = Phase::Done;
  }
  return n;
}

DecompressResult Rar3Decoder::decompress(std::span<const std::uint8_t> input,
                                         std::span<std::uint8_t> output) {
  if (failed_) return std::unexpected(DecompressError::Corrupt);
  switch (phase_) {
    case Phase::Gathering:
      try {
        gathered_.insert(gathered_.end(), input.begin(), input.end());
      } catch (const std::bad_alloc&) {
        return fail(DecompressError::OutputLimitExceeded);
      }
      return DecompressProgress{input.size(), 0, DecompressStatus::More};
    case Phase::Delivering:
      // Input is left unconsumed here, and the status stays More even if this call hands out the
      // last byte: Finished comes from finish.
      return DecompressProgress{0, deliver(output), DecompressStatus::More};
    case Phase::Done:
      break;
  }
  return DecompressProgress{};
}

std::expected<void, DecompressError> Rar3Decoder::decode_gathered() {
  if (expected_size_ == 0) {
    // An empty member reads nothing and leaves a solid group's state as it was.
    decoded_.clear();
    return {};
  }
  if (!state_) {
    auto created = Rar3State::create();
    if (!created) return std::unexpected(created.error());
    state_ = std::make_unique<Rar3State>(std::move(*created));
  }
  Rar3State& state = *state_;
  state.expected_size = expected_size_;
  state.unknown_size_limit = unknown_size_limit_;
  // The reader takes over the gathered bytes; the reset after decode_member drops them on success
  // and failure alike.
  state.reader.reset(std::move(gathered_));
  gathered_ = {};
  state.start_output();
  state.pending_filters.clear();

  auto decoded = state.decode_member(solid_);
  state.reader.reset({});
  if (!decoded) return decoded;
  if (!state.apply_ready_filters()) return std::unexpected(DecompressError::Corrupt);
  // A filter still pending once the member's output is complete can no longer run, so the member
  // is refused.
  if (!state.pending_filters.empty()) return std::unexpected(DecompressError::Corrupt);
  // Cut to the decoded length only after the filters have run, then moved out, so the bytes are
  // not copied.
  state.output.resize(static_cast<std::size_t>(state.out_len));
  decoded_ = std::move(state.output);
  state.output = {};
  state.out_len = 0;
  if (!solid_) state_.reset();
  return {};
}

// The checks below are separate ifs so that one call can decode, deliver and report Finished when
// the output is large enough. Further calls in Done produce nothing and report Finished again.
DecompressResult Rar3Decoder::finish(std::span<std::uint8_t> output) {
  if (failed_) return std::unexpected(DecompressError::Corrupt);
  if (phase_ == Phase::Gathering) {
    std::expected<void, DecompressError> decoded;
    try {
      decoded = decode_gathered();
    } catch (const std::bad_alloc&) {
      decoded = std::unexpected(DecompressError::OutputLimitExceeded);
    }
    if (!decoded) return fail(decoded.error());
    phase_ = Phase::Delivering;
    delivery_pos_ = 0;
  }
  DecompressProgress progress;
  if (phase_ == Phase::Delivering) progress.produced = deliver(output);
  if (phase_ == Phase::Done) progress.status = DecompressStatus::Finished;
  return progress;
}

}  // namespace arcflux
