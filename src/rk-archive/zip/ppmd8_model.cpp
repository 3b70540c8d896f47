// The PPMd variant I model: start and restart, the update after each symbol, rescaling, and
// what happens when the memory runs out (restart, or cut-off: prune, refresh and go on).

#include "rk-archive/zip/ppmd8_model.h"

#include <algorithm>

namespace rk::archive {
namespace {

constexpr std::array<std::uint16_t, 8> kInitBinEsc = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                                      0x64A1, 0x5ABC, 0x6632, 0x6051};

// The longest chain a consistent model walks (suffix links, states of a context); reaching it
// marks the model broken instead of looping over damaged links.
constexpr unsigned kMaxChain = 4096;

// Bit 0x08 of a context's flags says that one of its symbols is 0x40 or above: 'a' (0x61) gives 8,
// '0' (0x30) gives 0.
std::uint32_t high_bit_flag(std::uint32_t symbol) { return symbol >= 0x40 ? 0x08 : 0; }

}  // namespace

std::optional<Ppmd8Model> Ppmd8Model::create(std::uint32_t size, unsigned max_order,
                                             Restore restore, arcflux::BlockSource memory) {
  // Nothing is allocated for a size or order out of bounds. A model that is handed out has already
  // been through restart_model and is ready to decode.
  if (size < 16 * kUnitSize || max_order < kMinOrder || max_order > kMaxOrder) return std::nullopt;
  Ppmd8Model model;
  model.arena_ = arcflux::ZeroedBuffer::allocate(std::size_t{size} + kTextStart, memory);
  if (model.arena_.empty()) return std::nullopt;
  model.size_ = size;
  model.max_order_ = max_order;
  model.restore_ = restore;
  model.dummy_see_ = {0, kPeriodBits, 64};
  model.restart_model();
  return model;
}

// Callers expect the symbol to be in the run; its absence means damaged data and marks the model
// broken.
std::uint32_t Ppmd8Model::find_state(std::uint32_t c, std::uint32_t sym) {
  std::uint32_t s = stats(c);
  const std::uint32_t n = num_stats(c) + 1;
  for (std::uint32_t k = 0; k < n && !broken_; ++k, s += 6) {
    if (symbol(s) == sym) return s;
  }
  return fault();
}

void Ppmd8Model::restart_model() {
  free_list_.fill(0);
  stamps_.fill(0);
  text_ = kTextStart;
  hi_unit_ = text_ + size_;
  // About seven eighths of the memory, in whole units, goes to the units area and the rest to
  // text. For size 9600 that is 9600 / 8 / 12 = 100, times 7 times 12 = 8400 bytes of units and
  // 1200 of text.
  lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glue_count_ = 0;

  order_fall_ = max_order_;
  // Order 8 starts the run length at -9. Its sign matters: bin_summ_for_context picks another half
  // of the table while it is negative.
  run_length_ = init_rl_ = -static_cast<std::int32_t>(std::min(max_order_, 12u)) - 1;
  prev_success_ = 0;

  hi_unit_ -= kUnitSize;
  min_context_ = max_context_ = hi_unit_;
  set_suffix(min_context_, 0);
  // The root holds all 256 byte values at frequency 1. The stored count is one less, 255, and the
  // sum of 257 leaves one count for the escape.
  set_num_stats(min_context_, 255);
  set_flags(min_context_, 0);
  set_summ_freq(min_context_, 256 + 1);
  found_state_ = lo_unit_;
  // Two six-byte states fit in a unit, so the root's run takes 128 units.
  lo_unit_ += units_to_bytes(256 / 2);
  set_stats(min_context_, found_state_);
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint32_t s = found_state_ + 6 * i;
    set_symbol(s, i);
    set_freq(s, 1);
    set_successor(s, 0);
  }

  // Row m serves the frequencies f for which kNs2Indx[f - 1] is m. Stepping i past the group makes
  // the divisor grow with f: 2 for row 0, 9 for row 6. A symbol seen more often thus starts with a
  // smaller escape share.
  for (unsigned i = 0, m = 0; m < 25; ++m) {
    while (kNs2Indx[i] == m) ++i;
    for (unsigned k = 0; k < 8; ++k) {
      const auto value = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
      for (unsigned r = 0; r < 64; r += 8) bin_summ_[m][k + r] = value;
    }
  }
  // The shift cancels out when make_esc_freq reads the entry, so the first estimate is 2 * i + 5:
  // 7 in row 0, then 9 in row 1.
  for (unsigned i = 0, m = 0; m < 24; ++m) {
    while (kNs2Indx[i + 3] == m + 3) ++i;
    for (See& see : see_[m]) {
      see.shift = kPeriodBits - 4;
      see.summ = static_cast<std::uint16_t>((2 * i + 5) << see.shift);
      see.count = 7;
    }
  }
}

// Shrinks a context's state run to its present count and divides its frequencies by
// 2^scale (scale 0 or 1).
void Ppmd8Model::refresh(std::uint32_t c, unsigned old_nu, unsigned scale) {
  std::uint32_t i = num_stats(c);
  std::uint32_t s = shrink_units(stats(c), old_nu, (i + 2) >> 1);
  set_stats(c, s);
  // Bit 0x10 is kept, 0x04 survives only when scaling, and 0x08 is rebuilt from the symbols that
  // remain.
  std::uint32_t flag_bits = (flags(c) & (0x10 + 0x04 * scale)) + high_bit_flag(symbol(s));
  // What is left after subtracting the state frequencies is the escape's part, which is scaled
  // too. With scale 1, frequencies 5 and 2 and a sum of 10, the states become 3 and 1, the escape
  // goes from 3 to 2, and the new sum is 6.
  std::uint32_t esc_freq = summ_freq(c) - freq(s);
  std::uint32_t f = (freq(s) + scale) >> scale;
  set_freq(s, f);
  std::uint32_t sum_freq = f & 0xFF;
  while (i-- != 0 && !broken_) {
    s += 6;
    esc_freq -= freq(s);
    f = (freq(s) + scale) >> scale;
    set_freq(s, f);
    sum_freq += f & 0xFF;
    flag_bits |= high_bit_flag(symbol(s));
  }
  set_summ_freq(c, sum_freq + ((esc_freq + scale) >> scale));
  set_flags(c, flag_bits);
}

// Prunes the contexts below c whose successors point into the text area, deepest first; the
// answer is c, or 0 when c itself was freed.
std::uint32_t Ppmd8Model::cut_off(std::uint32_t c, unsigned order) {
  if (broken_) return 0;
  if (num_stats(c) == 0) {
    const std::uint32_t s = one_state(c);
    // A successor at or above units_start_ is a context and is pruned in turn; a lower one points
    // into text that is being discarded. At the maximum order the link is cut without going
    // deeper. Up to order 9 a context whose child link is gone still stays.
    if (successor(s) >= units_start_) {
      set_successor(s, order < max_order_ ? cut_off(successor(s), order + 1) : 0);
      if (successor(s) != 0 || order <= 9) return c;
    }
    special_free_unit(c);
    return 0;
  }

  const std::uint32_t nu = (num_stats(c) + 2) >> 1;
  // The run moves before its states are visited, so that its old place beside the text area can be
  // given up.
  set_stats(c, move_units_up(stats(c), nu));
  const std::uint32_t first = stats(c);
  // i: the index of the last state that is kept; the states of the dropped successors are
  // swapped to the end.
  int i = static_cast<int>(num_stats(c));
  // Going from the last state down means that the state swapped in from index i has already been
  // handled.
  for (int k = i; k >= 0 && !broken_; --k) {
    const std::uint32_t s = first + 6 * static_cast<std::uint32_t>(k);
    if (successor(s) < units_start_) {
      const std::uint32_t s2 = first + 6 * static_cast<std::uint32_t>(i--);
      set_successor(s, 0);
      swap_states(s, s2);
    } else {
      set_successor(s, order < max_order_ ? cut_off(successor(s), order + 1) : 0);
    }
  }

  // The root, at order 0, keeps its full run even when successors were dropped, so every byte
  // value can still be decoded.
  if (i != static_cast<int>(num_stats(c)) && order != 0) {
    set_num_stats(c, static_cast<std::uint32_t>(i));
    if (i < 0) {
      free_units(first, nu);
      special_free_unit(c);
      return 0;
    }
    // A single survivor moves into the context's own unit and its run is freed. The frequency is
    // cut to about an eighth: 45 becomes (45 + 11) >> 3 = 7.
    if (i == 0) {
      set_flags(c, (flags(c) & 0x10) + high_bit_flag(symbol(first)));
      copy_state(one_state(c), first);
      free_units(first, nu);
      set_freq(one_state(c), (freq(one_state(c)) + 11) >> 3);
    } else {
      refresh(c, nu, summ_freq(c) > 16 * static_cast<std::uint32_t>(i));
    }
  }
  return c;
}

// The memory ran out while the contexts from MaxContext up to c1 took the new symbol: those
// give it back, then the model restarts or is cut down.
void Ppmd8Model::restore_model(std::uint32_t c1) {
  text_ = kTextStart;
  std::uint32_t c = max_context_;
  unsigned walked = 0;
  for (; c != c1 && !broken_; c = suffix(c)) {
    if (++walked > kMaxChain) return void(fault());
    // update_model puts the new symbol last in the run, so lowering the count by one takes exactly
    // that state back.
    const std::uint32_t ns = (num_stats(c) - 1) & 0xFF;
    set_num_stats(c, ns);
    if (ns == 0) {
      const std::uint32_t s = stats(c);
      set_flags(c, (flags(c) & 0x10) + high_bit_flag(symbol(s)));
      copy_state(one_state(c), s);
      special_free_unit(s);
      set_freq(one_state(c), (freq(one_state(c)) + 11) >> 3);
    } else {
      refresh(c, (ns + 3) >> 1, 0);
    }
  }
  // The contexts from c1 on did not get the new symbol. They are aged instead: a lone state's
  // frequency is halved, rounding up (5 becomes 3), and a run with a large sum is refreshed.
  for (; c != min_context_ && !broken_; c = suffix(c)) {
    if (++walked > kMaxChain) return void(fault());
    if (num_stats(c) == 0) {
      const std::uint32_t f = freq(one_state(c));
      set_freq(one_state(c), f - (f >> 1));
    } else {
      const std::uint32_t summ = (summ_freq(c) + 4) & 0xFFFF;
      set_summ_freq(c, summ);
      if (summ > 128 + 4 * num_stats(c)) refresh(c, (num_stats(c) + 2) >> 1, 1);
    }
  }

  // With less than half of the memory in use pruning would gain little, so the model starts over
  // in that case as well.
  if (restore_ == Restore::Restart || used_memory() < (size_ >> 1)) {
    restart_model();
    return;
  }
  walked = 0;
  while (suffix(max_context_) != 0 && !broken_) {
    if (++walked > kMaxChain) return void(fault());
    max_context_ = suffix(max_context_);
  }
  // Pruning starts at the root and repeats until at most three quarters of the memory is in use.
  // Expanding the text area after each pass collects the units freed next to it.
  do {
    cut_off(max_context_, 0);
    expand_text_area();
  } while (used_memory() > 3 * (size_ >> 2) && !broken_);
  // Zero makes the next allocation that finds its list and the gap empty glue the free blocks
  // first.
  glue_count_ = 0;
  order_fall_ = max_order_;
}

// Gives the contexts from c up the chain their own child contexts for the found symbol; s1,
// when given, is the found symbol's state in c's suffix, already updated. 0 when the memory
// runs out or the model is broken.
std::uint32_t Ppmd8Model::create_successors(bool skip, std::uint32_t s1, std::uint32_t c) {
  const std::uint32_t up_branch = successor(found_state_);
  const std::uint32_t found_symbol = symbol(found_state_);
  std::array<std::uint32_t, kMaxOrder + 1> ps;
  unsigned num = 0;
  // ps gathers the states that share the found state's successor; each will be given a new context
  // of its own.
  if (!skip) ps[num++] = found_state_;

  while (suffix(c) != 0 && !broken_) {
    c = suffix(c);
    std::uint32_t s;
    if (s1 != 0) {
      s = s1;
      s1 = 0;
    } else if (num_stats(c) != 0) {
      s = find_state(c, found_symbol);
      if (freq(s) < kMaxFreq - 9) {
        set_freq(s, freq(s) + 1);
        set_summ_freq(c, summ_freq(c) + 1);
      }
    } else {
      s = one_state(c);
      const bool root_below = num_stats(suffix(c)) == 0;
      set_freq(s, freq(s) + (root_below && freq(s) < 24 ? 1 : 0));
    }
    const std::uint32_t succ = successor(s);
    // A different successor means that this shorter context already has its child, so the climb
    // ends there and the child becomes the suffix of the first new context.
    if (succ != up_branch) {
      c = succ;
      if (num == 0) return c;
      break;
    }
    if (num >= ps.size()) return fault();
    ps[num++] = s;
  }
  if (num == 0 || broken_) return fault();

  // The text byte at the shared position is the symbol that followed last time. It becomes the one
  // symbol of each new context, with the next text position as its successor.
  const std::uint32_t up_symbol = rd8(up_branch);
  const std::uint32_t up_successor = up_branch + 1;
  const std::uint32_t new_flags = (found_symbol >= 0x40 ? 0x10 : 0) + high_bit_flag(up_symbol);
  std::uint32_t up_freq;
  if (num_stats(c) == 0) {
    up_freq = freq(one_state(c));
  } else {
    const std::uint32_t s = find_state(c, up_symbol);
    const std::uint32_t cf = freq(s) - 1;
    const std::uint32_t s0 = summ_freq(c) - num_stats(c) - cf;
    // The starting frequency follows the symbol's weight in the suffix. With cf 3 and s0 10, 6 <=
    // 10 and 15 > 10 give 2; with cf 9 and s0 6 the other branch gives 1 + 18 / 6 = 4.
    if (2 * cf <= s0) {
      up_freq = 1 + (5 * cf > s0);
    } else {
      if (s0 == 0) return fault();
      up_freq = 1 + (cf + 2 * s0 - 3) / s0;
    }
  }

  // Runs from the shortest context to the longest, since each new context is the suffix of the
  // next. The longest one is returned.
  do {
    const std::uint32_t c1 = alloc_context();
    if (c1 == 0) return 0;
    set_num_stats(c1, 0);
    set_flags(c1, new_flags);
    const std::uint32_t state = one_state(c1);
    set_symbol(state, up_symbol);
    set_freq(state, up_freq);
    set_successor(state, up_successor);
    set_suffix(c1, c);
    set_successor(ps[--num], c1);
    c = c1;
  } while (num != 0 && !broken_);
  return broken_ ? 0 : c;
}

// The found symbol's successor points into the text: climb the suffixes that have no successor
// for it either, pointing them at the text too, until a context that has one.
std::uint32_t Ppmd8Model::reduce_order(std::uint32_t s1, std::uint32_t c) {
  std::uint32_t s = 0;
  const std::uint32_t c1 = c;
  const std::uint32_t up_branch = text_;
  const std::uint32_t found_symbol = symbol(found_state_);
  set_successor(found_state_, up_branch);
  ++order_fall_;

  unsigned walked = 0;
  for (;;) {
    if (broken_ || ++walked > kMaxChain) return fault();
    if (s1 != 0) {
      c = suffix(c);
      s = s1;
      s1 = 0;
    } else {
      if (suffix(c) == 0) return c;
      c = suffix(c);
      if (num_stats(c) != 0) {
        s = find_state(c, found_symbol);
        if (freq(s) < kMaxFreq - 9) {
          set_freq(s, freq(s) + 2);
          set_summ_freq(c, summ_freq(c) + 2);
        }
      } else {
        s = one_state(c);
        set_freq(s, freq(s) + (freq(s) < 32 ? 1 : 0));
      }
    }
    if (successor(s) != 0) break;
    set_successor(s, up_branch);
    ++order_fall_;
  }

  // The successor found is still a text position and must become a context. create_successors
  // works from found_state_, so that field is switched to s for the call and put back afterwards.
  if (successor(s) <= up_branch) {
    const std::uint32_t s2 = found_state_;
    found_state_ = s;
    const std::uint32_t succ = create_successors(false, 0, c);
    set_successor(s, succ);
    found_state_ = s2;
  }
  // Here the found state can link to a context at once, so the text byte just written is not
  // needed. update_model takes the byte back itself only when the two contexts differ, so it is
  // not removed twice.
  if (order_fall_ == 1 && c1 == max_context_) {
    set_successor(found_state_, successor(s));
    --text_;
  }
  return successor(s);
}

// Runs after a symbol when its successor is not a context ready for use. It raises the symbol in
// the suffix, finds or builds the next context, then adds the symbol to the longer contexts that
// escaped. An allocation that fails on the way ends in restore_model, which sets the contexts
// itself, hence the early returns.
void Ppmd8Model::update_model() {
  const std::uint32_t fs = found_state_;
  std::uint32_t f_successor = successor(fs);
  const std::uint32_t f_freq = freq(fs);
  const std::uint32_t f_symbol = symbol(fs);
  std::uint32_t s = 0;

  if (f_freq < kMaxFreq / 4 && suffix(min_context_) != 0) {
    const std::uint32_t c = suffix(min_context_);
    if (num_stats(c) == 0) {
      s = one_state(c);
      if (freq(s) < 32) set_freq(s, freq(s) + 1);
    } else {
      s = stats(c);
      if (symbol(s) != f_symbol) {
        s = find_state(c, f_symbol);
        // A state that has caught up with its neighbour moves one place forward, which keeps
        // frequent symbols early in the run.
        if (freq(s) >= freq(s - 6)) {
          swap_states(s, s - 6);
          s -= 6;
        }
      }
      if (freq(s) < kMaxFreq - 9) {
        set_freq(s, freq(s) + 2);
        set_summ_freq(c, summ_freq(c) + 2);
      }
    }
  }
  if (broken_) return;

  std::uint32_t c = max_context_;
  // No order was lost and the successor is a text position, so the child contexts can be built
  // without recording the symbol in the text.
  if (order_fall_ == 0 && f_successor != 0) {
    const std::uint32_t cs = create_successors(true, s, min_context_);
    if (cs == 0) {
      set_successor(found_state_, 0);
      if (!broken_) restore_model(c);
    } else {
      set_successor(found_state_, cs);
      max_context_ = cs;
    }
    return;
  }

  wr8(text_, f_symbol);
  ++text_;
  std::uint32_t succ = text_;
  // The text has reached the units area, and writing on would overwrite live contexts.
  if (text_ >= units_start_) {
    restore_model(c);
    return;
  }

  if (f_successor == 0) {
    const std::uint32_t cs = reduce_order(s, min_context_);
    if (cs == 0) {
      if (!broken_) restore_model(c);
      return;
    }
    f_successor = cs;
  } else if (f_successor < units_start_) {
    const std::uint32_t cs = create_successors(false, s, min_context_);
    if (cs == 0) {
      if (!broken_) restore_model(c);
      return;
    }
    f_successor = cs;
  }

  // Once the lost order is made up, the new states link straight to the next context; until then
  // they point at the text position after this symbol.
  if (--order_fall_ == 0) {
    succ = f_successor;
    if (max_context_ != min_context_) --text_;
  }

  const std::uint32_t ns = num_stats(min_context_);
  const std::uint32_t s0 = summ_freq(min_context_) - ns - f_freq;
  const std::uint32_t flag = high_bit_flag(f_symbol);

  unsigned walked = 0;
  for (; c != min_context_ && !broken_; c = suffix(c)) {
    if (++walked > kMaxChain) return void(fault());
    const std::uint32_t ns1 = num_stats(c);
    if (ns1 != 0) {
      // An odd ns1 means an even number of states, so the units are full. From 4 states (2 units)
      // the run must move to a 3-unit block; from 10 states (5 units) it stays, as its block
      // already has 6.
      if ((ns1 & 1) != 0) {
        // The run grows by one state: one more unit when its size class ends here.
        const std::uint32_t old_nu = (ns1 + 1) >> 1;
        const unsigned i = units_to_index(old_nu);
        if (i != units_to_index(old_nu + 1)) {
          const std::uint32_t ptr = alloc_units(i + 1);
          // c itself has not been changed yet, so restore_model takes the symbol back just from
          // the contexts before it.
          if (ptr == 0) {
            restore_model(c);
            return;
          }
          const std::uint32_t old_ptr = stats(c);
          copy_bytes(ptr, old_ptr, units_to_bytes(old_nu));
          insert_node(old_ptr, i);
          set_stats(c, ptr);
        }
      }
      set_summ_freq(c, summ_freq(c) + (3 * ns1 + 1 < ns ? 1 : 0));
    } else {
      // The single state lives inside the context's unit, so it is copied out before set_stats
      // stores the link to the new run.
      const std::uint32_t s2 = alloc_units(0);
      if (s2 == 0) {
        restore_model(c);
        return;
      }
      copy_state(s2, one_state(c));
      set_stats(c, s2);
      const std::uint32_t f = freq(s2);
      set_freq(s2, f < kMaxFreq / 4 - 1 ? f << 1 : kMaxFreq - 4);
      set_summ_freq(c, freq(s2) + init_esc_ + (ns > 2 ? 1 : 0));
    }
    const std::uint32_t summ = summ_freq(c);
    // The new symbol starts with 1 to 7 counts, by its weight in the context that decoded it. With
    // summ 14 and s0 6, sf is 20: f_freq 2 gives cf 80, below 120, hence 1 + 1 + 1 = 3; f_freq 4
    // gives 160, hence 4.
    std::uint32_t cf = 2 * f_freq * (summ + 6);
    const std::uint32_t sf = s0 + summ;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      set_summ_freq(c, summ + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      set_summ_freq(c, summ + cf);
    }
    const std::uint32_t s2 = stats(c) + 6 * (ns1 + 1);
    set_successor(s2, succ);
    set_symbol(s2, f_symbol);
    set_freq(s2, cf);
    set_flags(c, flags(c) | flag);
    set_num_stats(c, ns1 + 1);
  }
  max_context_ = min_context_ = f_successor;
}

// Halves the frequencies of the current context once one passes the limit, keeping the run sorted
// and found_state_ pointing at the same symbol, now in front.
void Ppmd8Model::rescale() {
  const std::uint32_t first = stats(min_context_);
  const std::uint32_t ns = num_stats(min_context_);
  std::uint32_t s = found_state_;
  if (s < first || (s - first) % 6 != 0 || (s - first) / 6 > ns || ns == 0) return void(fault());

  // The found state moves to the front.
  std::uint8_t tmp[6];
  for (int k = 0; k < 6; ++k) tmp[k] = static_cast<std::uint8_t>(rd8(s + k));
  for (; s != first; s -= 6) copy_state(s, s - 6);
  for (int k = 0; k < 6; ++k) wr8(first + k, tmp[k]);

  std::uint32_t esc_freq = summ_freq(min_context_) - freq(s);
  // Rounding up keeps a frequency of 1 alive. With order_fall_ at 0 it rounds down, so such a
  // state falls to 0 and is removed below.
  const std::uint32_t adder = order_fall_ != 0 ? 1 : 0;
  std::uint32_t f = ((freq(s) + 4) & 0xFF);
  f = (f + adder) >> 1;
  set_freq(s, f);
  std::uint32_t sum_freq = f;

  for (std::uint32_t i = ns; i != 0 && !broken_; --i) {
    s += 6;
    esc_freq -= freq(s);
    f = (freq(s) + adder) >> 1;
    set_freq(s, f);
    sum_freq += f;
    if (f > freq(s - 6)) {
      std::uint32_t s1 = s;
      for (int k = 0; k < 6; ++k) tmp[k] = static_cast<std::uint8_t>(rd8(s1 + k));
      do {
        copy_state(s1, s1 - 6);
        s1 -= 6;
      } while (s1 != first && tmp[1] > freq(s1 - 6));
      for (int k = 0; k < 6; ++k) wr8(s1 + k, tmp[k]);
    }
  }

  // Sorting has put the zero states at the end, so counting back from the last one finds them.
  // Each one removed adds a count to the escape.
  if (freq(s) == 0) {
    std::uint32_t zeros = 0;
    do {
      ++zeros;
      s -= 6;
    } while (freq(s) == 0 && s != first);
    esc_freq += zeros;
    const std::uint32_t new_ns = ns - zeros;
    set_num_stats(min_context_, new_ns);
    if (new_ns == 0) {
      // The state is saved first because insert_node writes its list fields over the run. With
      // frequency 60 and an escape of 8 the new frequency is 127 / 8 = 15.
      for (int k = 0; k < 6; ++k) tmp[k] = static_cast<std::uint8_t>(rd8(first + k));
      std::uint32_t one_freq = (2 * std::uint32_t{tmp[1]} + esc_freq - 1) / esc_freq;
      tmp[1] = static_cast<std::uint8_t>(std::min(one_freq & 0xFF, kMaxFreq / 3));
      insert_node(first, units_to_index((ns + 2) >> 1));
      set_flags(min_context_, (flags(min_context_) & 0x10) + high_bit_flag(tmp[0]));
      found_state_ = one_state(min_context_);
      for (int k = 0; k < 6; ++k) wr8(found_state_ + k, tmp[k]);
      return;
    }
    const std::uint32_t n0 = (ns + 2) >> 1, n1 = (new_ns + 2) >> 1;
    if (n0 != n1) set_stats(min_context_, shrink_units(first, n0, n1));
    std::uint32_t flag_bits = flags(min_context_) & ~0x08u;
    std::uint32_t t = stats(min_context_);
    for (std::uint32_t k = 0; k <= new_ns; ++k, t += 6) flag_bits |= high_bit_flag(symbol(t));
    set_flags(min_context_, flag_bits);
  }
  // Half of the escape's part stays, rounded up: 7 leaves 4.
  set_summ_freq(min_context_, sum_freq + esc_freq - (esc_freq >> 1));
  set_flags(min_context_, flags(min_context_) | 0x04);
  found_state_ = stats(min_context_);
}

void Ppmd8Model::next_context() {
  const std::uint32_t c = successor(found_state_);
  // The short way: at full order with a context as successor, nothing needs building and both
  // context fields just move on.
  if (order_fall_ == 0 && c >= units_start_) {
    min_context_ = max_context_ = c;
  } else {
    update_model();
    min_context_ = max_context_;
  }
}

void Ppmd8Model::update1() {
  std::uint32_t s = found_state_;
  set_freq(s, freq(s) + 4);
  set_summ_freq(min_context_, summ_freq(min_context_) + 4);
  // The found state is not the first here, as decode_symbol sends that case to update1_0, so s - 6
  // stays within the run.
  if (freq(s) > freq(s - 6)) {
    swap_states(s, s - 6);
    found_state_ = s -= 6;
    if (freq(s) > kMaxFreq) rescale();
  }
  next_context();
}

void Ppmd8Model::update1_0() {
  // Counts as a success when the first symbol holds at least half of the sum. The next one-state
  // context uses this to choose its table column.
  prev_success_ = 2 * freq(found_state_) >= summ_freq(min_context_) ? 1 : 0;
  run_length_ += static_cast<std::int32_t>(prev_success_);
  set_summ_freq(min_context_, summ_freq(min_context_) + 4);
  const std::uint32_t f = (freq(found_state_) + 4) & 0xFF;
  set_freq(found_state_, f);
  if (f > kMaxFreq) rescale();
  next_context();
}

void Ppmd8Model::update_bin() {
  const std::uint32_t f = freq(found_state_);
  set_freq(found_state_, f + (f < 196 ? 1 : 0));
  prev_success_ = 1;
  ++run_length_;
  next_context();
}

void Ppmd8Model::update2() {
  set_summ_freq(min_context_, summ_freq(min_context_) + 4);
  const std::uint32_t f = (freq(found_state_) + 4) & 0xFF;
  set_freq(found_state_, f);
  if (f > kMaxFreq) rescale();
  // The symbol came after an escape, so the run of good predictions starts over. The climb has
  // also raised order_fall_, which is why update_model is called directly here.
  run_length_ = init_rl_;
  update_model();
  min_context_ = max_context_;
}

Ppmd8Model::See* Ppmd8Model::make_esc_freq(std::uint32_t num_masked, std::uint32_t& esc_freq) {
  const std::uint32_t ns = num_stats(min_context_);
  // The root with its full run has no table row; it uses the dummy entry and a fixed escape count
  // of 1.
  if (ns == 0xFF) {
    esc_freq = 1;
    return &dummy_see_;
  }
  const unsigned row = kNs2Indx[ns + 2] - 3u;
  // The column adds 1 for a high average frequency, 2 when the suffix offers relatively few
  // further symbols, and the context's flag bits.
  const unsigned column = (summ_freq(min_context_) > 11 * (ns + 1) ? 1 : 0) +
                          2 * (2 * ns < num_stats(suffix(min_context_)) + num_masked ? 1 : 0) +
                          flags(min_context_);
  if (row >= see_.size() || column >= see_[0].size()) {
    fault();
    esc_freq = 1;
    return &dummy_see_;
  }
  See* see = &see_[row][column];
  // The estimate is taken out of the entry here, and decode_symbol adds the step's total back
  // after an escape. At least 1 is answered, since a count of 0 would leave the escape no share of
  // the range.
  const std::uint32_t r = see->summ >> see->shift;
  see->summ = static_cast<std::uint16_t>(see->summ - r);
  esc_freq = r + (r == 0 ? 1 : 0);
  return see;
}

std::uint16_t* Ppmd8Model::bin_summ_for_context() {
  const std::uint32_t f = freq(one_state(min_context_));
  if (f == 0) return fault(), nullptr;
  const unsigned row = kNs2Indx[f - 1];
  // The parts add up to one column: a suffix with num_stats 3 gives 4, a previous success 1, flag
  // 0x08 gives 8 and a negative run length 32, so column 45.
  const unsigned column = kNs2BsIndx[num_stats(suffix(min_context_))] + prev_success_ +
                          flags(min_context_) + ((run_length_ >> 26) & 0x20);
  if (row >= bin_summ_.size() || column >= bin_summ_[0].size()) return fault(), nullptr;
  return &bin_summ_[row][column];
}

}  // namespace rk::archive
