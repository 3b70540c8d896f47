/*
 * Decodes one symbol by asking the range decoder for a position within the current context's
 * frequency total and finding the state that covers it. A miss masks that context's symbols and
 * climbs the suffix links until a context offers a matching unmasked symbol or the root is left. A
 * hit sets found_state_ before it calls an update method, which reads it and moves min_context_ on
 * for the next call. Once broken_ is set, calls return kError.
 */
#pragma once
// Symbol decoding of the PPMd variant H model, generic over the range decoder: RAR 3 drives it
// with PpmRangeDecoder, 7z with Ppmd7zRangeDecoder.

#include <array>

#include "arcflux/ppmd7_model.h"

namespace arcflux {

template <PpmRangeCoder R>
int Ppmd7Model::decode_symbol(R& rc) {
  if (broken_) return kError;
  std::array<std::uint8_t, 256> unmasked;
  std::uint32_t ns = num_stats(min_context_);
  if (ns != 1) {
    if (ns == 0 || ns > 256) return fault8(), kError;
    const std::uint32_t s = stats(min_context_);
    const std::uint8_t* states = state_run(s, ns);
    if (states == nullptr) return kError;
    const std::uint32_t summ = summ_freq(min_context_);
    const std::uint32_t count = rc.threshold(summ);
    std::uint32_t hi = states[1];
    if (count < hi) {
      rc.decode(0, hi);
      found_state_ = s;
      int sym = states[0];
      update1_0();
      return broken_ ? kError : sym;
    }
    prev_success_ = 0;
    for (std::uint32_t i = 1; i < ns; ++i) {
      const std::uint32_t f = states[6 * i + 1];
      // hi is the end of state i's range: with frequencies 5, 3, 2 and count 6 it goes from 5 to
      // 8, and the decoder narrows to start 5, size 3.
      if ((hi += f) > count) {
        rc.decode(hi - f, f);
        found_state_ = s + 6 * i;
        int sym = states[6 * i];
        update1();
        return broken_ ? kError : sym;
      }
    }
    if (count >= summ || broken_) return fault8(), kError;
    // found_state_ still belongs to the previous symbol here; make_esc_freq uses the flag to
    // choose its column.
    hi_bits_flag_ = kHb2Flag[symbol(found_state_)];
    rc.decode(hi, summ - hi);
    unmasked.fill(1);
    for (std::uint32_t i = 0; i < ns; ++i) unmasked[states[6 * i]] = 0;
  } else {
    std::uint16_t& prob = bin_summ_for_context();
    if (rc.decode_bit(prob) == 0) {
      // A 0 raises prob and a 1 lowers it: 8192 becomes 8192 + 128 - 64 = 8256 here, or 8128 on an
      // escape.
      prob = static_cast<std::uint16_t>(prob + (1u << kIntBits) - ((prob + 32) >> kPeriodBits));
      found_state_ = one_state(min_context_);
      int sym = static_cast<int>(symbol(found_state_));
      update_bin();
      return broken_ ? kError : sym;
    }
    prob = static_cast<std::uint16_t>(prob - ((prob + 32) >> kPeriodBits));
    init_esc_ = kExpEscape[prob >> 10];
    unmasked.fill(1);
    unmasked[symbol(one_state(min_context_))] = 0;
    prev_success_ = 0;
  }

  std::array<std::uint32_t, 256> candidates;
  // A consistent model climbs at most MaxOrder suffix links per symbol.
  unsigned climbs = 0;
  for (;;) {
    if (broken_) return kError;
    const std::uint32_t num_masked = num_stats(min_context_);
    // A context with just as many states as are already masked has no new symbol to offer, so it
    // is passed over without using the range decoder.
    do {
      ++order_fall_;
      std::uint32_t up = suffix(min_context_);
      if (up == 0) return kEndMark;
      min_context_ = up;
      if (broken_ || ++climbs > 2 * kMaxOrder) return fault8(), kError;
    } while (num_stats(min_context_) == num_masked);
    ns = num_stats(min_context_);
    if (ns > 256 || ns < num_masked) return fault8(), kError;

    std::uint32_t hi = 0;
    const std::uint32_t first = stats(min_context_);
    const std::uint8_t* states = state_run(first, ns);
    if (states == nullptr) return kError;
    const std::uint32_t num = ns - num_masked;
    std::uint32_t found = 0;
    for (std::uint32_t k = 0; k < ns && found != num; ++k) {
      if (unmasked[states[6 * k]]) {
        hi += states[6 * k + 1];
        candidates[found++] = first + 6 * k;
      }
    }
    if (found != num || broken_) return fault8(), kError;

    std::uint32_t freq_sum;
    See* see = make_esc_freq(num_masked, freq_sum);
    freq_sum += hi;
    const std::uint32_t count = rc.threshold(freq_sum);
    if (count < hi) {
      std::uint32_t k = 0;
      hi = 0;
      while ((hi += freq(candidates[k])) <= count) ++k;
      const std::uint32_t s = candidates[k];
      rc.decode(hi - freq(s), freq(s));
      see_update(*see);
      found_state_ = s;
      int sym = static_cast<int>(symbol(s));
      update2();
      return broken_ ? kError : sym;
    }
    if (count >= freq_sum) return fault8(), kError;
    rc.decode(hi, freq_sum - hi);
    // An escape adds the whole total to summ and so raises later estimates; a hit goes through
    // see_update instead.
    see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
    for (std::uint32_t k = 0; k < num; ++k) unmasked[symbol(candidates[k])] = 0;
  }
}

}  // namespace arcflux
