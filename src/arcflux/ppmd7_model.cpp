/*
 * Keeps the adaptive statistics that decode_symbol reads, and the allocator that stores them in
 * one arena. After each decoded symbol an update method raises counts, may rescale them, and then
 * either follows the found state's successor or calls update_model, which adds the symbol to the
 * contexts that lacked it. A successor is 0 for none, an offset up to text_ for a place in the raw
 * text, or a higher offset for a context. Text grows upwards from the arena's start and units lie
 * above it; when the two meet or no block is left, the model restarts.
 */
#include "arcflux/ppmd7_model.h"

#include <algorithm>
#include <cstring>

namespace arcflux {
namespace {

// Upper bound on the walks over suffix chains and free lists: no consistent model gets near it,
// so reaching it marks the model broken instead of looping over damaged links.
constexpr unsigned kMaxChain = 4096;

// Block sizes in units grow by 1, then 2, 3 and 4: 1 to 4, 6 to 12, 15 to 24, then 28 to 128. The
// gaps of at most 4 are what split_block relies on.
constexpr std::array<std::uint8_t, 38> make_indx2units() {
  std::array<std::uint8_t, 38> table{};
  unsigned k = 0;
  for (unsigned i = 0; i < table.size(); ++i) {
    k += i >= 12 ? 4 : (i >> 2) + 1;
    table[i] = static_cast<std::uint8_t>(k);
  }
  return table;
}

// Maps a unit count, less one, to the smallest block size that holds it: 5 units give index 4, a
// block of 6.
constexpr std::array<std::uint8_t, 128> make_units2indx() {
  auto units = make_indx2units();
  std::array<std::uint8_t, 128> table{};
  unsigned index = 0;
  for (unsigned nu = 1; nu <= 128; ++nu) {
    while (units[index] < nu) ++index;
    table[nu - 1] = static_cast<std::uint8_t>(index);
  }
  return table;
}

// After 0, 1, 2 each value m fills a run of m - 2 entries: 3 once, 4 twice, 5 three times. The
// last run ends at entry 255 with the value 24, the last row of see_.
constexpr std::array<std::uint8_t, 256> make_ns2indx() {
  std::array<std::uint8_t, 256> table{};
  unsigned i = 0;
  for (; i < 3; ++i) table[i] = static_cast<std::uint8_t>(i);
  for (unsigned m = i, k = 1; i < 256; ++i) {
    table[i] = static_cast<std::uint8_t>(m);
    if (--k == 0) k = (++m) - 2;
  }
  return table;
}

// The values are even because bin_summ_for_context adds prev_success_, 0 or 1, as the lowest bit.
constexpr std::array<std::uint8_t, 256> make_ns2bsindx() {
  std::array<std::uint8_t, 256> table{};
  table[0] = 0;
  table[1] = 2;
  for (unsigned i = 2; i < 11; ++i) table[i] = 4;
  for (unsigned i = 11; i < 256; ++i) table[i] = 6;
  return table;
}

constexpr std::array<std::uint8_t, 256> make_hb2flag() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0x40; i < 256; ++i) table[i] = 8;
  return table;
}

constexpr std::array<std::uint16_t, 8> kInitBinEsc = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                                      0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

const std::array<std::uint8_t, 38> Ppmd7Model::kIndx2Units = make_indx2units();
const std::array<std::uint8_t, 128> Ppmd7Model::kUnits2Indx = make_units2indx();
const std::array<std::uint8_t, 256> Ppmd7Model::kNs2Indx = make_ns2indx();
const std::array<std::uint8_t, 256> Ppmd7Model::kNs2BsIndx = make_ns2bsindx();
const std::array<std::uint8_t, 256> Ppmd7Model::kHb2Flag = make_hb2flag();
const std::array<std::uint8_t, 16> Ppmd7Model::kExpEscape = {25, 14, 9, 7, 5, 5, 4, 4,
                                                             4,  3,  3, 3, 2, 2, 2, 2};

std::expected<Ppmd7Model, DecompressError> Ppmd7Model::create(std::uint32_t size,
                                                              unsigned max_order,
                                                              BlockSource memory) {
  // The size limit also keeps the offsets of the text, the units and the sentinel within 32 bits.
  if (size < kMinSize || size > kMaxSize || max_order < kMinOrder || max_order > kMaxOrder)
    return std::unexpected(DecompressError::Corrupt);
  Ppmd7Model model;
  // Text and units start at offset 4; one unit after them holds the gluing sentinel.
  model.arena_ = ZeroedBuffer::allocate(std::size_t{size} + kTextStart + kUnitSize, memory);
  if (model.arena_.empty()) return std::unexpected(DecompressError::OutputLimitExceeded);
  model.size_ = size;
  model.max_order_ = max_order;
  // A shift of kPeriodBits makes see_update leave this entry alone; make_esc_freq hands it out
  // with a fixed estimate of 1.
  model.dummy_see_ = {0, kPeriodBits, 64};
  model.restart_model();
  // The restart that sets up the model does not count.
  model.restarts_ = 0;
  return model;
}

// The ends are computed in 64 bits, so an offset near 2^32 can't wrap round and pass the check.
void Ppmd7Model::copy_bytes(std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
  if (std::uint64_t{dst} + n > arena_.size() || std::uint64_t{src} + n > arena_.size())
    return void(fault8());
  std::memmove(arena_.data() + dst, arena_.data() + src, n);
}

void Ppmd7Model::swap_states(std::uint32_t a, std::uint32_t b) {
  if (std::uint64_t{a} + 6 > arena_.size() || std::uint64_t{b} + 6 > arena_.size())
    return void(fault8());
  std::uint8_t tmp[6];
  std::memcpy(tmp, arena_.data() + a, 6);
  std::memmove(arena_.data() + a, arena_.data() + b, 6);
  std::memcpy(arena_.data() + b, tmp, 6);
}

// Lays out the arena and builds the root context, which holds all 256 symbols. Free lists and
// counters are reset first, since old offsets mean nothing in the new layout.
void Ppmd7Model::restart_model() {
  ++restarts_;
  free_list_.fill(0);
  text_ = kTextStart;
  hi_unit_ = text_ + size_;
  // About 7/8 of the memory goes to units, in whole units: for 2048 bytes, 256 / 12 = 21, so 21 *
  // 84 = 1764 bytes, which leaves 284 for text.
  lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glue_count_ = 0;

  order_fall_ = max_order_;
  // The start value is negative and depends on the order: -7 for order 6, and -13 from order 12
  // up.
  run_length_ = init_rl_ = -static_cast<std::int32_t>(std::min(max_order_, 12u)) - 1;
  prev_success_ = 0;

  hi_unit_ -= kUnitSize;
  min_context_ = max_context_ = hi_unit_;
  // A suffix of 0 marks the root; climbing past it ends in kEndMark.
  wr32(min_context_ + 8, 0);
  wr16(min_context_, 256);
  // 256 symbols of frequency 1 plus 1 for the escape.
  wr16(min_context_ + 2, 257);
  found_state_ = lo_unit_;
  wr32(min_context_ + 4, found_state_);
  lo_unit_ += units_to_bytes(256 / 2);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t s = found_state_ + i * 6;
    wr8(s, i);
    wr8(s + 1, 1);
    wr32(s + 2, 0);
  }

  for (unsigned i = 0; i < 128; ++i)
    for (unsigned k = 0; k < 8; ++k) {
      // Row i stands for a frequency of i + 1, and the eight start values repeat along the row.
      // The first entry is 16384 - 15581 / 2 = 8594.
      auto value = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) bin_summ_[i][k + m] = value;
    }
  for (unsigned i = 0; i < 25; ++i)
    for (auto& see : see_[i]) {
      see.shift = kPeriodBits - 4;
      // summ holds the estimate scaled by 2^shift, so row 0 starts with (10 << 3) and first gives
      // an escape frequency of 10.
      see.summ = static_cast<std::uint16_t>((5 * i + 10) << see.shift);
      see.count = 4;
    }
}

// ---- Sub-allocator ----

void Ppmd7Model::insert_node(std::uint32_t node, unsigned index) {
  wr32(node, free_list_[index]);
  free_list_[index] = node;
}

// The list must not be empty: callers test its head first.
std::uint32_t Ppmd7Model::remove_node(unsigned index) {
  std::uint32_t node = free_list_[index];
  free_list_[index] = rd32(node);
  return node;
}

// Keeps the front of the block for the caller and frees the rest. A rest that is no block size is
// cut in two: 5 units become 4 and 1. The second piece has at most 3 units, and for such sizes the
// index is the size less one, hence nu - k - 1.
void Ppmd7Model::split_block(std::uint32_t ptr, unsigned old_index, unsigned new_index) {
  std::uint32_t nu = kIndx2Units[old_index] - kIndx2Units[new_index];
  ptr += units_to_bytes(kIndx2Units[new_index]);
  unsigned i = units_to_index(nu);
  if (kIndx2Units[i] != nu) {
    std::uint32_t k = kIndx2Units[--i];
    insert_node(ptr + units_to_bytes(k), nu - k - 1);
  }
  insert_node(ptr, i);
}

// Joins free blocks that lie next to each other, then sorts them back into the free lists.
// A free block is marked by a zero first word (Stamp); contexts and states never start with
// one, and the sentinel after the units and the first byte of the unused gap are stamped 1.
// Block fields while gluing: Stamp 16-bit, NU 16-bit, Next and Prev 32-bit.
void Ppmd7Model::glue_free_blocks() {
  const std::uint32_t head = kTextStart + size_;
  std::uint32_t n = head;
  // Each later allocation that finds no larger free block counts this down, and gluing runs again
  // at 0.
  glue_count_ = 255;
  const std::uint64_t max_nodes = arena_.size() / kUnitSize + 1;
  std::uint64_t walked = 0;

  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t nu = kIndx2Units[i];
    std::uint32_t next = free_list_[i];
    free_list_[i] = 0;
    while (next != 0 && !broken_) {
      if (++walked > max_nodes) return void(fault8());
      std::uint32_t node = next;
      wr32(node + 4, n);
      wr32(n + 8, next);
      n = next;
      // The link has to be read before Stamp and NU overwrite the same four bytes.
      next = rd32(node);
      wr16(node, 0);
      wr16(node + 2, nu);
    }
  }
  wr16(head, 1);
  wr32(head + 4, n);
  wr32(n + 8, head);
  // Stops a merge from running into the gap. With no gap left, lo_unit_ is the offset of a context
  // in use and must not be stamped.
  if (lo_unit_ != hi_unit_) wr16(lo_unit_, 1);

  walked = 0;
  while (n != head && !broken_) {
    if (++walked > max_nodes) return void(fault8());
    std::uint32_t node = n;
    std::uint32_t nu = rd16(node + 2);
    if (nu == 0) return void(fault8());
    for (;;) {
      std::uint32_t node2 = node + nu * kUnitSize;
      // The sum is stored only after the neighbour proves to be free and the total fits the 16-bit
      // NU field.
      nu += rd16(node2 + 2);
      if (rd16(node2) != 0 || nu >= 0x10000 || broken_) break;
      std::uint32_t prev2 = rd32(node2 + 8), next2 = rd32(node2 + 4);
      wr32(prev2 + 4, next2);
      wr32(next2 + 8, prev2);
      wr16(node + 2, nu);
    }
    n = rd32(node + 4);
  }

  walked = 0;
  for (n = rd32(head + 4); n != head && !broken_;) {
    if (++walked > max_nodes) return void(fault8());
    std::uint32_t node = n;
    std::uint32_t next = rd32(node + 4);
    std::uint32_t nu = rd16(node + 2);
    if (nu == 0) return void(fault8());
    // Runs above the largest block size are cut up: 301 units give two blocks of 128, then 44 and
    // 1. NU was read earlier because insert_node writes its link over it.
    for (; nu > 128; nu -= 128, node += 128 * kUnitSize) insert_node(node, kNumIndexes - 1);
    unsigned i = units_to_index(nu);
    if (kIndx2Units[i] != nu) {
      std::uint32_t k = kIndx2Units[--i];
      insert_node(node + k * kUnitSize, nu - k - 1);
    }
    insert_node(node, i);
    n = next;
  }
}

// Tries gluing when it is due, then splits a larger free block, and last takes space from the top
// of the text area by lowering units_start_. Returns 0 when the text leaves too little room;
// callers then restart the model.
std::uint32_t Ppmd7Model::alloc_units_rare(unsigned index) {
  if (glue_count_ == 0) {
    glue_free_blocks();
    if (free_list_[index] != 0) return remove_node(index);
  }
  unsigned i = index;
  do {
    if (++i == kNumIndexes) {
      std::uint32_t bytes = units_to_bytes(kIndx2Units[index]);
      --glue_count_;
      if (units_start_ - text_ > bytes) return units_start_ -= bytes;
      return 0;
    }
  } while (free_list_[i] == 0);
  std::uint32_t block = remove_node(i);
  split_block(block, i, index);
  return block;
}

// Reuses a free block first, then takes from the bottom of the gap. New contexts take single units
// from its top, so the gap is used up when lo_unit_ meets hi_unit_.
std::uint32_t Ppmd7Model::alloc_units(unsigned index) {
  if (free_list_[index] != 0) return remove_node(index);
  std::uint32_t bytes = units_to_bytes(kIndx2Units[index]);
  if (bytes <= hi_unit_ - lo_unit_) {
    std::uint32_t block = lo_unit_;
    lo_unit_ += bytes;
    return block;
  }
  return alloc_units_rare(index);
}

// Moves the states to a free block of the smaller size if there is one, which releases the old
// block whole; otherwise cuts the old block in place. The result may differ from old_ptr, so the
// caller has to store it.
std::uint32_t Ppmd7Model::shrink_units(std::uint32_t old_ptr, unsigned old_nu, unsigned new_nu) {
  unsigned i0 = units_to_index(old_nu);
  unsigned i1 = units_to_index(new_nu);
  if (i0 == i1) return old_ptr;
  if (free_list_[i1] != 0) {
    std::uint32_t ptr = remove_node(i1);
    copy_bytes(ptr, old_ptr, units_to_bytes(new_nu));
    insert_node(old_ptr, i0);
    return ptr;
  }
  split_block(old_ptr, i0, i1);
  return old_ptr;
}

// ---- Model update ----

// Gives the contexts above the found state's successor their own child contexts; 0 when the
// memory runs out (the caller restarts the model) or the model is broken.
std::uint32_t Ppmd7Model::create_successors(bool skip) {
  std::uint32_t c = min_context_;
  const std::uint32_t up_branch = successor(found_state_);
  const std::uint32_t found_symbol = symbol(found_state_);
  // Collects the states whose successor must become a new context, from the highest order down.
  // With skip set the found state is left out, and update_model links it itself.
  std::array<std::uint32_t, kMaxOrder> ps;
  unsigned num = 0;
  if (!skip) ps[num++] = found_state_;

  while (suffix(c) != 0 && !broken_) {
    c = suffix(c);
    std::uint32_t s;
    std::uint32_t ns = num_stats(c);
    if (ns != 1) {
      s = stats(c);
      unsigned k = 0;
      while (symbol(s) != found_symbol) {
        if (++k >= ns || broken_) return fault8();
        s += 6;
      }
    } else {
      s = one_state(c);
    }
    std::uint32_t succ = successor(s);
    // A different successor means this order already has its context, so the new ones hang below
    // it.
    if (succ != up_branch) {
      c = succ;
      if (num == 0) return c;
      break;
    }
    if (num >= ps.size()) return fault8();
    ps[num++] = s;
  }
  if (num == 0 || broken_) return fault8();

  // up_branch is a text offset: the byte there is the symbol that came next last time, and it
  // becomes the single state of each new context.
  const std::uint32_t up_symbol = rd8(up_branch);
  const std::uint32_t up_successor = up_branch + 1;
  std::uint32_t up_freq;
  if (num_stats(c) == 1) {
    up_freq = freq(one_state(c));
  } else {
    std::uint32_t s = stats(c);
    std::uint32_t ns = num_stats(c);
    unsigned k = 0;
    while (symbol(s) != up_symbol) {
      if (++k >= ns || broken_) return fault8();
      s += 6;
    }
    // Scales the symbol's share in the parent to a start frequency. With summ 20, 4 states and
    // frequency 7: cf = 6, s0 = 10, extra = (12 + 30 - 1) / 20 = 2, so up_freq = 3.
    std::uint32_t cf = freq(s) - 1;
    std::uint32_t s0 = summ_freq(c) - ns - cf;
    std::uint32_t extra;
    if (2 * cf <= s0) {
      extra = 5 * cf > s0;
    } else {
      if (s0 == 0) return fault8();
      extra = (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
    up_freq = static_cast<std::uint8_t>(1 + extra);
  }

  // Builds from the lowest order up, since each new context needs the one before as its suffix.
  // The last one built has the highest order and is returned.
  do {
    std::uint32_t c1;
    if (hi_unit_ != lo_unit_) {
      c1 = hi_unit_ -= kUnitSize;
    } else if (free_list_[0] != 0) {
      c1 = remove_node(0);
    } else {
      c1 = alloc_units_rare(0);
      if (c1 == 0) return 0;
    }
    wr16(c1, 1);
    std::uint32_t state = one_state(c1);
    wr8(state, up_symbol);
    wr8(state + 1, up_freq);
    set_successor(state, up_successor);
    wr32(c1 + 8, c);
    set_successor(ps[--num], c1);
    c = c1;
  } while (num != 0 && !broken_);
  return broken_ ? 0 : c;
}

// Brings the model up to date after a symbol: raises its count in the suffix context, appends it
// to the text, finds the next context, and adds the symbol to the contexts between max_context_
// and min_context_. Running out of memory on the way restarts the model and drops the rest of the
// work.
void Ppmd7Model::update_model() {
  const std::uint32_t fs = found_state_;
  const std::uint32_t found_symbol = symbol(fs);
  std::uint32_t f_successor = successor(fs);

  if (freq(fs) < kMaxFreq / 4 && suffix(min_context_) != 0) {
    std::uint32_t c = suffix(min_context_);
    if (num_stats(c) == 1) {
      std::uint32_t s = one_state(c);
      if (freq(s) < 32) set_freq(s, freq(s) + 1);
    } else {
      std::uint32_t s = stats(c);
      std::uint32_t ns = num_stats(c);
      if (symbol(s) != found_symbol) {
        unsigned k = 0;
        do {
          if (++k >= ns || broken_) return void(fault8());
          s += 6;
        } while (symbol(s) != found_symbol);
        // One step forward keeps frequent symbols near the front, where the search in
        // decode_symbol starts.
        if (freq(s) >= freq(s - 6)) {
          swap_states(s, s - 6);
          s -= 6;
        }
      }
      if (freq(s) < kMaxFreq - 9) {
        set_freq(s, freq(s) + 2);
        wr16(c + 2, summ_freq(c) + 2);
      }
    }
  }

  if (order_fall_ == 0) {
    min_context_ = max_context_ = create_successors(true);
    if (min_context_ == 0) {
      if (!broken_) restart_model();
      return;
    }
    set_successor(found_state_, min_context_);
    return;
  }

  wr8(text_, found_symbol);
  ++text_;
  std::uint32_t succ = text_;
  if (text_ >= units_start_) {
    restart_model();
    return;
  }

  if (f_successor != 0) {
    // Contexts lie above the text, so a successor up to succ is still a text offset and needs real
    // contexts first.
    if (f_successor <= succ) {
      std::uint32_t cs = create_successors(false);
      if (cs == 0) {
        if (!broken_) restart_model();
        return;
      }
      f_successor = cs;
    }
    // At 0 the full order is reached again: new states can point straight to the context, and the
    // text byte just written is given back if no lower-order walk was skipped.
    if (--order_fall_ == 0) {
      succ = f_successor;
      if (max_context_ != min_context_) --text_;
    }
  } else {
    set_successor(found_state_, succ);
    f_successor = min_context_;
  }

  const std::uint32_t ns = num_stats(min_context_);
  const std::uint32_t s0 = summ_freq(min_context_) - ns - (freq(found_state_) - 1);
  const std::uint32_t found_freq = freq(found_state_);

  unsigned walked = 0;
  for (std::uint32_t c = max_context_; c != min_context_ && !broken_; c = suffix(c)) {
    if (++walked > kMaxChain) return void(fault8());
    std::uint32_t ns1 = num_stats(c);
    if (ns1 != 1) {
      // A unit holds two states, so an even count fills its units. The array moves only if one
      // more unit changes the block size: 8 states go from 4 units to a block of 6, while 10
      // states already sit in a block of 6.
      if ((ns1 & 1) == 0) {
        std::uint32_t old_nu = ns1 >> 1;
        unsigned i = units_to_index(old_nu);
        if (i != units_to_index(old_nu + 1)) {
          std::uint32_t ptr = alloc_units(i + 1);
          if (ptr == 0) {
            restart_model();
            return;
          }
          std::uint32_t old_ptr = stats(c);
          copy_bytes(ptr, old_ptr, units_to_bytes(old_nu));
          insert_node(old_ptr, i);
          wr32(c + 4, ptr);
        }
      }
      std::uint32_t summ = summ_freq(c);
      summ += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1));
      wr16(c + 2, summ);
    } else {
      std::uint32_t s = alloc_units(0);
      if (s == 0) {
        restart_model();
        return;
      }
      // The single state lies where SummFreq and Stats go, so it is copied out before those fields
      // are written.
      copy_state(s, one_state(c));
      wr32(c + 4, s);
      std::uint32_t f = freq(s);
      f = f < kMaxFreq / 4 - 1 ? f << 1 : kMaxFreq - 4;
      set_freq(s, f);
      wr16(c + 2, f + init_esc_ + (ns > 3));
    }
    std::uint32_t summ = summ_freq(c);
    // The new state's frequency, 1 to 7, follows the symbol's share in min_context_. With
    // found_freq 3, summ 14 and s0 10: cf = 120, sf = 24, and 120 is below 144 but not below 96,
    // so the state gets 3.
    std::uint32_t cf = 2 * found_freq * (summ + 6);
    std::uint32_t sf = s0 + summ;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      wr16(c + 2, summ + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      wr16(c + 2, summ + cf);
    }
    std::uint32_t s = stats(c) + ns1 * 6;
    set_successor(s, succ);
    wr8(s, found_symbol);
    set_freq(s, cf);
    wr16(c, ns1 + 1);
  }
  max_context_ = min_context_ = f_successor;
}

// Halves the frequencies of min_context_, keeps them sorted in falling order and drops states that
// reach 0. The array may move or turn into a single state, so found_state_ is set again on both
// ways out.
void Ppmd7Model::rescale() {
  const std::uint32_t first = stats(min_context_);
  std::uint32_t s = found_state_;
  const std::uint32_t ns = num_stats(min_context_);
  if (s < first || (s - first) % 6 != 0 || (s - first) / 6 >= ns || ns < 2 || ns > 256)
    return void(fault8());

  // The found state moves to the front.
  std::uint8_t tmp[6];
  for (int k = 0; k < 6; ++k) tmp[k] = rd8(s + k);
  for (; s != first; s -= 6) copy_state(s, s - 6);
  for (int k = 0; k < 6; ++k) wr8(first + k, tmp[k]);

  std::uint32_t esc_freq = summ_freq(min_context_) - freq(s);
  // Rounds up after an escape, so a frequency of 1 stays 1; with order_fall_ at 0 it becomes 0 and
  // the state is dropped.
  const std::uint32_t adder = order_fall_ != 0;
  std::uint32_t f = static_cast<std::uint8_t>(freq(s) + 4);
  f = (f + adder) >> 1;
  set_freq(s, f);
  std::uint32_t sum_freq = f;

  for (std::uint32_t i = ns - 1; i != 0; --i) {
    s += 6;
    esc_freq -= freq(s);
    f = (freq(s) + adder) >> 1;
    set_freq(s, f);
    sum_freq += f;
    if (f > freq(s - 6)) {
      std::uint32_t s1 = s;
      for (int k = 0; k < 6; ++k) tmp[k] = rd8(s1 + k);
      do {
        copy_state(s1, s1 - 6);
        s1 -= 6;
      } while (s1 != first && tmp[1] > freq(s1 - 6));
      for (int k = 0; k < 6; ++k) wr8(s1 + k, tmp[k]);
    }
  }

  // The sort has put zeros at the end, so checking the last state is enough. Each dropped state
  // adds 1 to the escape share.
  if (freq(s) == 0) {
    std::uint32_t zeros = 0;
    do {
      ++zeros;
      s -= 6;
    } while (freq(s) == 0 && s != first);
    esc_freq += zeros;
    const std::uint32_t new_ns = ns - zeros;
    wr16(min_context_, new_ns);
    if (new_ns == 1) {
      for (int k = 0; k < 6; ++k) tmp[k] = rd8(first + k);
      do {
        // Frequency and escape share are halved together until the share is at most 1: 60 with 5
        // becomes 30 with 2, then 15 with 1.
        tmp[1] = static_cast<std::uint8_t>(tmp[1] - (tmp[1] >> 1));
        esc_freq >>= 1;
      } while (esc_freq > 1);
      insert_node(first, units_to_index((ns + 1) >> 1));
      found_state_ = one_state(min_context_);
      for (int k = 0; k < 6; ++k) wr8(found_state_ + k, tmp[k]);
      return;
    }
    std::uint32_t n0 = (ns + 1) >> 1, n1 = (new_ns + 1) >> 1;
    if (n0 != n1) wr32(min_context_ + 4, shrink_units(first, n0, n1));
  }
  wr16(min_context_ + 2, sum_freq + esc_freq - (esc_freq >> 1));
  found_state_ = stats(min_context_);
}

// A successor above the text is a finished context, so with no orders to fill it can be entered
// without touching the model.
void Ppmd7Model::next_context() {
  std::uint32_t c = successor(found_state_);
  if (order_fall_ == 0 && c > text_)
    min_context_ = max_context_ = c;
  else
    update_model();
}

void Ppmd7Model::update1() {
  std::uint32_t s = found_state_;
  set_freq(s, freq(s) + 4);
  wr16(min_context_ + 2, summ_freq(min_context_) + 4);
  if (freq(s) > freq(s - 6)) {
    swap_states(s, s - 6);
    found_state_ = s -= 6;
    // The check can sit inside the swap: a frequency above kMaxFreq also exceeds that of its
    // neighbour, which is not above the limit.
    if (freq(s) > kMaxFreq) rescale();
  }
  next_context();
}

void Ppmd7Model::update1_0() {
  // Uses the counts from before the update: 1 if the first state held more than half of the total.
  prev_success_ = 2 * freq(found_state_) > summ_freq(min_context_);
  run_length_ += static_cast<std::int32_t>(prev_success_);
  wr16(min_context_ + 2, summ_freq(min_context_) + 4);
  std::uint32_t f = static_cast<std::uint8_t>(freq(found_state_) + 4);
  set_freq(found_state_, f);
  if (f > kMaxFreq) rescale();
  next_context();
}

void Ppmd7Model::update_bin() {
  std::uint32_t f = freq(found_state_);
  // The cap at 128 matches the 128 rows of bin_summ_.
  set_freq(found_state_, f + (f < 128 ? 1 : 0));
  prev_success_ = 1;
  ++run_length_;
  next_context();
}

void Ppmd7Model::update2() {
  wr16(min_context_ + 2, summ_freq(min_context_) + 4);
  std::uint32_t f = static_cast<std::uint8_t>(freq(found_state_) + 4);
  set_freq(found_state_, f);
  if (f > kMaxFreq) rescale();
  run_length_ = init_rl_;
  // A symbol found after an escape is missing from the contexts passed on the way, so update_model
  // runs without the shortcut in next_context.
  update_model();
}

Ppmd7Model::See* Ppmd7Model::make_esc_freq(unsigned num_masked, std::uint32_t& esc_freq) {
  const std::uint32_t ns = num_stats(min_context_);
  if (ns == 256) {
    esc_freq = 1;
    return &dummy_see_;
  }
  const std::uint32_t non_masked = ns - num_masked;
  if (non_masked == 0 || non_masked > 256) {
    fault8();
    esc_freq = 1;
    return &dummy_see_;
  }
  std::uint32_t suffix_ns = num_stats(suffix(min_context_));
  // Three comparisons give bits 0 to 2 and hi_bits_flag_ gives bit 3, so the column stays within 0
  // to 15.
  unsigned column = (non_masked < suffix_ns - ns) + 2 * (summ_freq(min_context_) < 11 * ns) +
                    4 * (num_masked > non_masked) + hi_bits_flag_;
  See* see = &see_[kNs2Indx[non_masked - 1]][column & 15];
  std::uint32_t r = see->summ >> see->shift;
  // Takes the estimate out of summ: 80 with shift 3 gives 10 and leaves 70. decode_symbol adds the
  // total back only on an escape. An estimate of 0 is raised to 1 so that an escape stays
  // possible.
  see->summ = static_cast<std::uint16_t>(see->summ - r);
  esc_freq = r + (r == 0);
  return see;
}

std::uint16_t& Ppmd7Model::bin_summ_for_context() {
  std::uint32_t state = one_state(min_context_);
  std::uint32_t f = freq(state);
  unsigned row = (f == 0 || f > 128) ? 127 : f - 1;
  hi_bits_flag_ = kHb2Flag[symbol(found_state_)];
  // Each term has its own bits: 1, 2 to 6, 8, 16, and 32 when run_length_ is negative, which adds
  // up to 63 at most.
  unsigned column = prev_success_ + kNs2BsIndx[(num_stats(suffix(min_context_)) - 1) & 255] +
                    hi_bits_flag_ + 2 * kHb2Flag[symbol(state)] + ((run_length_ >> 26) & 0x20);
  return bin_summ_[row][std::min(column, 63u)];
}

}  // namespace arcflux
