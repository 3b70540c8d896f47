// Symbol decoding of the PPMd variant I model, and its carry-less range decoder.

#include <array>

#include "rk-archive/zip/ppmd8_model.h"

namespace rk::archive {
namespace {

constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBottom = 1u << 15;
// Indexed by the probability shifted right by 10, so the 16 entries cover probabilities below 1 <<
// 14.
constexpr std::array<std::uint8_t, 16> kExpEscape = {25, 14, 9, 7, 5, 5, 4, 4,
                                                     4,  3,  3, 3, 2, 2, 2, 2};

}  // namespace

// Must run before the first symbol: it loads four bytes, the first one highest. Input that ends or
// fails within them gives false.
bool Ppmd8RangeDecoder::start() {
  for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next_byte();
  return code_ != 0xFFFFFFFFu && !past_end_ && !failure_;
}

// At the end of input or on a failure the answer is 0 and a flag is set, so the arithmetic in
// normalize can finish and the caller checks afterwards. The first failure is the one kept.
std::uint32_t Ppmd8RangeDecoder::next_byte() {
  auto more = input_.fill();
  if (!more) {
    if (!failure_) failure_ = more.error();
    return 0;
  }
  if (!*more) {
    past_end_ = true;
    return 0;
  }
  const std::uint32_t byte = *input_.data();
  input_.consume(1);
  return byte;
}

// Leaves range_ as the width of one count, which the following decode call relies on. With range_
// 0xFFFFFFFF and total 4 the width is 0x3FFFFFFF, so code_ 0x80000000 answers 2. The all-ones
// answer on failure lies beyond valid counts, which sends decode_symbol to its fault branch.
std::uint32_t Ppmd8RangeDecoder::threshold(std::uint32_t total) {
  if (total == 0 || (range_ /= total) == 0) {
    broken_ = true;
    return ~std::uint32_t{0};
  }
  return code_ / range_;
}

void Ppmd8RangeDecoder::decode(std::uint32_t start, std::uint32_t size) {
  start *= range_;
  low_ += start;
  code_ -= start;
  range_ *= size;
  normalize();
}

std::uint32_t Ppmd8RangeDecoder::decode_bit(std::uint32_t p) {
  range_ >>= 14;
  if (range_ == 0) {
    broken_ = true;
    return 1;
  }
  if (code_ / range_ < p) {
    decode(0, p);
    return 0;
  }
  decode(p, (1u << 14) - p);
  return 1;
}

// A byte moves in while the top byte of the interval is settled, or while the range is too
// small, which is then cut to what lies below the next boundary.
void Ppmd8RangeDecoder::normalize() {
  for (int shifts = 0;; ++shifts) {
    if ((low_ ^ (low_ + range_)) >= kTop) {
      if (range_ >= kBottom) return;
      // For example, low_ 0x12FFFFF0 with range_ 0x20 is cut to 0x10, which ends the interval at
      // 0x13000000.
      range_ = (0 - low_) & (kBottom - 1);
    }
    // A range of 0 stays 0 however often it is shifted, so without this limit the loop would not
    // end.
    if (shifts == 64) {
      broken_ = true;
      return;
    }
    code_ = (code_ << 8) | next_byte();
    range_ <<= 8;
    low_ <<= 8;
  }
}

// Answers a byte value, kEndMark when an escape leaves the root, or kError. A decoded symbol is
// read out before the update call, because updating may move or free its state.
int Ppmd8Model::decode_symbol(Ppmd8RangeDecoder& rc) {
  if (broken_) return kError;
  // 1 for a symbol still possible after the escapes so far, 0 for one already ruled out.
  std::array<std::uint8_t, 256> unmasked;
  if (num_stats(min_context_) != 0) {
    const std::uint32_t ns = num_stats(min_context_);
    const std::uint32_t first = stats(min_context_);
    const std::uint32_t summ = summ_freq(min_context_);
    // The counts are split in state order: with frequencies 5 and 2 and a sum of 10, counts 0 to 4
    // pick the first state, 5 and 6 the second, and 7 to 9 are the escape.
    const std::uint32_t count = rc.threshold(summ);
    std::uint32_t hi = freq(first);
    if (count < hi) {
      rc.decode(0, hi);
      found_state_ = first;
      const int sym = static_cast<int>(symbol(first));
      update1_0();
      return broken_ || rc.broken() ? kError : sym;
    }
    prev_success_ = 0;
    std::uint32_t s = first;
    for (std::uint32_t i = 0; i < ns && !broken_; ++i) {
      s += 6;
      const std::uint32_t f = freq(s);
      if ((hi += f) > count) {
        rc.decode(hi - f, f);
        found_state_ = s;
        const int sym = static_cast<int>(symbol(s));
        update1();
        return broken_ || rc.broken() ? kError : sym;
      }
    }
    if (count >= summ || broken_) return fault(), kError;
    rc.decode(hi, summ - hi);
    unmasked.fill(1);
    for (std::uint32_t t = first; t <= s; t += 6) unmasked[symbol(t)] = 0;
  } else {
    std::uint16_t* prob = bin_summ_for_context();
    if (prob == nullptr) return kError;
    if (rc.decode_bit(*prob) == 0) {
      *prob = static_cast<std::uint16_t>(*prob + (1u << kIntBits) - ((*prob + 32) >> kPeriodBits));
      found_state_ = one_state(min_context_);
      const int sym = static_cast<int>(symbol(found_state_));
      update_bin();
      return broken_ || rc.broken() ? kError : sym;
    }
    *prob = static_cast<std::uint16_t>(*prob - ((*prob + 32) >> kPeriodBits));
    // The value is kept for update_model, which adds it to the frequency sum when a one-state
    // context grows to two.
    init_esc_ = kExpEscape[*prob >> 10];
    unmasked.fill(1);
    unmasked[symbol(one_state(min_context_))] = 0;
    prev_success_ = 0;
  }

  std::array<std::uint32_t, 256> candidates;
  // A consistent model climbs at most MaxOrder suffix links per symbol.
  unsigned climbs = 0;
  for (;;) {
    if (broken_ || rc.broken()) return kError;
    // num_stats is the state count less one. A suffix with the same number as the masked context
    // offers no new symbol, so the climb passes over it without decoding anything.
    const std::uint32_t num_masked = num_stats(min_context_);
    do {
      ++order_fall_;
      const std::uint32_t up = suffix(min_context_);
      if (up == 0) return kEndMark;
      min_context_ = up;
      if (broken_ || ++climbs > 2 * kMaxOrder) return fault(), kError;
    } while (num_stats(min_context_) == num_masked);
    const std::uint32_t ns = num_stats(min_context_);
    if (ns < num_masked) return fault(), kError;

    const std::uint32_t num = ns - num_masked;
    std::uint32_t hi = 0;
    std::uint32_t found = 0;
    std::uint32_t s = stats(min_context_);
    for (std::uint32_t k = 0; k <= ns && found != num && !broken_; ++k, s += 6) {
      if (unmasked[symbol(s)]) {
        hi += freq(s);
        candidates[found++] = s;
      }
    }
    if (found != num || broken_) return fault(), kError;

    std::uint32_t freq_sum;
    // The escape's share comes from the adaptive table; adding the frequencies of the candidates
    // gives the total for this step.
    See* see = make_esc_freq(num_masked, freq_sum);
    freq_sum += hi;
    const std::uint32_t count = rc.threshold(freq_sum);
    if (count < hi) {
      std::uint32_t k = 0;
      hi = 0;
      while ((hi += freq(candidates[k])) <= count && k + 1 < num) ++k;
      const std::uint32_t chosen = candidates[k];
      rc.decode(hi - freq(chosen), freq(chosen));
      see_update(*see);
      found_state_ = chosen;
      const int sym = static_cast<int>(symbol(chosen));
      update2();
      return broken_ || rc.broken() ? kError : sym;
    }
    if (count >= freq_sum) return fault(), kError;
    rc.decode(hi, freq_sum - hi);
    // An escape adds the whole total back to the entry, which raises its next estimate.
    see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
    for (std::uint32_t k = 0; k < num; ++k) unmasked[symbol(candidates[k])] = 0;
  }
}

}  // namespace rk::archive
