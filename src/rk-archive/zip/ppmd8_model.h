#pragma once
// The PPMd variant I (revision 1) context model that zip's method 98 codes with: order-N
// contexts with suffix links, binary contexts with their probability table, secondary escape
// estimation, and the unit sub-allocator. When its memory runs out the model either restarts or
// (the cut-off method) prunes its deepest contexts and goes on; zip's third method, freezing,
// is not read. Variant I differs from 7z's and RAR's variant H in nearly every update rule, so
// it is a model of its own.
//
// Every link is a 32-bit offset into one zero-filled arena and every arena access is checked:
// a fault in the model sets `broken`, never reaches memory outside the arena.
//
// Ppmd8RangeDecoder is the carry-less range decoder the model is driven by, reading its bytes
// from a StreamInput; a source failure is kept for the caller, reading past the end is noted.
// Not thread-safe; a model and its decoder belong to one reader.

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>

#include "arcflux/zeroed_buffer.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/stream_input.h"

namespace rk::archive {

class Ppmd8RangeDecoder {
 public:
  explicit Ppmd8RangeDecoder(StreamInput& input) : input_(input) {}

  // Reads the first four code bytes; false when they cannot start a stream.
  bool start();

  // range /= total; the count within [0, total), or a count at or above it when broken.
  std::uint32_t threshold(std::uint32_t total);
  // Narrows to [start, start + size) of the last threshold's total.
  void decode(std::uint32_t start, std::uint32_t size);
  // One bit whose 0 has probability p / 2^14.
  std::uint32_t decode_bit(std::uint32_t p);

  bool broken() const { return broken_; }
  bool past_end() const { return past_end_; }
  // The source's failure, when reading a code byte met one.
  const std::optional<IoError>& failure() const { return failure_; }

 private:
  std::uint32_t next_byte();
  void normalize();

  StreamInput& input_;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  std::uint32_t low_ = 0;
  bool broken_ = false;
  bool past_end_ = false;
  std::optional<IoError> failure_;
};

class Ppmd8Model {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 16;
  enum class Restore : std::uint8_t { Restart = 0, CutOff = 1 };

  static constexpr int kEndMark = -1;  // an escape out of the root context
  static constexpr int kError = -2;    // the model or the range decoder is inconsistent

  // A model with size bytes of memory and the given order, its arena taken from memory (calloc
  // by default); none when the arena cannot be had.
  static std::optional<Ppmd8Model> create(std::uint32_t size, unsigned max_order, Restore restore,
                                          arcflux::BlockSource memory = {});

  Ppmd8Model(Ppmd8Model&&) noexcept = default;
  Ppmd8Model& operator=(Ppmd8Model&&) noexcept = default;

  // Decodes one symbol with rc and updates the model: a byte, kEndMark or kError.
  int decode_symbol(Ppmd8RangeDecoder& rc);

  bool broken() const { return broken_; }

 private:
  struct See {
    std::uint16_t summ = 0;
    std::uint8_t shift = 0;
    std::uint8_t count = 0;
  };

  static constexpr unsigned kNumIndexes = 38;
  static constexpr std::uint32_t kUnitSize = 12;
  static constexpr std::uint32_t kMaxFreq = 124;
  static constexpr unsigned kIntBits = 7;
  static constexpr unsigned kPeriodBits = 7;
  static constexpr std::uint32_t kBinScale = 1u << (kIntBits + kPeriodBits);
  static constexpr std::uint32_t kTextStart = 4;
  static constexpr std::uint32_t kEmptyNode = 0xFFFFFFFFu;

  Ppmd8Model() = default;

  // Checked arena access: out-of-range reads give 0, writes are dropped; both set broken_.
  std::uint32_t rd8(std::uint32_t o) {
    if (o >= arena_.size()) return fault();
    return arena_.data()[o];
  }
  std::uint32_t rd16(std::uint32_t o) {
    if (std::uint64_t{o} + 2 > arena_.size()) return fault();
    const std::uint8_t* p = arena_.data() + o;
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
  }
  std::uint32_t rd32(std::uint32_t o) {
    if (std::uint64_t{o} + 4 > arena_.size()) return fault();
    const std::uint8_t* p = arena_.data() + o;
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  }
  void wr8(std::uint32_t o, std::uint32_t v) {
    if (o >= arena_.size()) return void(fault());
    arena_.data()[o] = static_cast<std::uint8_t>(v);
  }
  void wr16(std::uint32_t o, std::uint32_t v) {
    if (std::uint64_t{o} + 2 > arena_.size()) return void(fault());
    std::uint8_t* p = arena_.data() + o;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
  void wr32(std::uint32_t o, std::uint32_t v) {
    if (std::uint64_t{o} + 4 > arena_.size()) return void(fault());
    std::uint8_t* p = arena_.data() + o;
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  std::uint32_t fault() {
    broken_ = true;
    return 0;
  }
  void copy_bytes(std::uint32_t dst, std::uint32_t src, std::uint32_t n);

  // Records. A context is one unit: NumStats (the number of states minus one), Flags,
  // SummFreq, Stats, Suffix; a context with one state keeps that state in place of SummFreq
  // and Stats. A state is 6 bytes: Symbol, Freq, Successor. A free block is a unit: Stamp
  // (all ones), Next, NU (its length in units).
  std::uint32_t num_stats(std::uint32_t c) { return rd8(c); }
  std::uint32_t flags(std::uint32_t c) { return rd8(c + 1); }
  std::uint32_t summ_freq(std::uint32_t c) { return rd16(c + 2); }
  std::uint32_t stats(std::uint32_t c) { return rd32(c + 4); }
  std::uint32_t suffix(std::uint32_t c) { return rd32(c + 8); }
  void set_num_stats(std::uint32_t c, std::uint32_t v) { wr8(c, v); }
  void set_flags(std::uint32_t c, std::uint32_t v) { wr8(c + 1, v); }
  void set_summ_freq(std::uint32_t c, std::uint32_t v) { wr16(c + 2, v); }
  void set_stats(std::uint32_t c, std::uint32_t v) { wr32(c + 4, v); }
  void set_suffix(std::uint32_t c, std::uint32_t v) { wr32(c + 8, v); }
  static std::uint32_t one_state(std::uint32_t c) { return c + 2; }
  std::uint32_t symbol(std::uint32_t s) { return rd8(s); }
  std::uint32_t freq(std::uint32_t s) { return rd8(s + 1); }
  std::uint32_t successor(std::uint32_t s) { return rd32(s + 2); }
  void set_symbol(std::uint32_t s, std::uint32_t v) { wr8(s, v); }
  void set_freq(std::uint32_t s, std::uint32_t v) { wr8(s + 1, v); }
  void set_successor(std::uint32_t s, std::uint32_t v) { wr32(s + 2, v); }
  void copy_state(std::uint32_t dst, std::uint32_t src) { copy_bytes(dst, src, 6); }
  void swap_states(std::uint32_t a, std::uint32_t b);
  // The state of context c with the given symbol (0, with broken_ set, when it has none).
  std::uint32_t find_state(std::uint32_t c, std::uint32_t sym);

  // Sub-allocator (ppmd8_memory.cpp).
  static std::uint32_t units_to_bytes(std::uint32_t nu) { return nu * kUnitSize; }
  static unsigned units_to_index(std::uint32_t nu) { return kUnits2Indx[(nu - 1) & 127]; }
  void insert_node(std::uint32_t node, unsigned index);
  std::uint32_t remove_node(unsigned index);
  void split_block(std::uint32_t ptr, unsigned old_index, unsigned new_index);
  void glue_free_blocks();
  std::uint32_t alloc_units_rare(unsigned index);
  std::uint32_t alloc_units(unsigned index);
  std::uint32_t alloc_context();
  std::uint32_t shrink_units(std::uint32_t old_ptr, unsigned old_nu, unsigned new_nu);
  void free_units(std::uint32_t ptr, unsigned nu) { insert_node(ptr, units_to_index(nu)); }
  void special_free_unit(std::uint32_t ptr);
  std::uint32_t move_units_up(std::uint32_t old_ptr, unsigned nu);
  void expand_text_area();
  std::uint32_t used_memory() const;

  // Model (ppmd8_model.cpp).
  void restart_model();
  void refresh(std::uint32_t c, unsigned old_nu, unsigned scale);
  std::uint32_t cut_off(std::uint32_t c, unsigned order);
  void restore_model(std::uint32_t c1);
  std::uint32_t create_successors(bool skip, std::uint32_t s1, std::uint32_t c);
  std::uint32_t reduce_order(std::uint32_t s1, std::uint32_t c);
  void update_model();
  void rescale();
  void next_context();
  void update1();
  void update1_0();
  void update_bin();
  void update2();
  See* make_esc_freq(std::uint32_t num_masked, std::uint32_t& esc_freq);
  std::uint16_t* bin_summ_for_context();
  static void see_update(See& see) {
    if (see.shift < kPeriodBits && --see.count == 0) {
      see.summ = static_cast<std::uint16_t>(see.summ << 1);
      see.count = static_cast<std::uint8_t>(3 << see.shift++);
    }
  }

  static const std::array<std::uint8_t, kNumIndexes> kIndx2Units;
  static const std::array<std::uint8_t, 128> kUnits2Indx;
  static const std::array<std::uint8_t, 260> kNs2Indx;
  static const std::array<std::uint8_t, 256> kNs2BsIndx;

  arcflux::ZeroedBuffer arena_;
  std::uint32_t size_ = 0;
  unsigned max_order_ = 0;
  Restore restore_ = Restore::Restart;
  bool broken_ = false;

  std::uint32_t min_context_ = 0, max_context_ = 0, found_state_ = 0;
  std::uint32_t order_fall_ = 0, init_esc_ = 0, prev_success_ = 0;
  std::int32_t run_length_ = 0, init_rl_ = 0;
  std::uint32_t glue_count_ = 0;
  std::uint32_t lo_unit_ = 0, hi_unit_ = 0, text_ = 0, units_start_ = 0;
  std::array<std::uint32_t, kNumIndexes> free_list_{};
  std::array<std::uint32_t, kNumIndexes> stamps_{};  // the number of blocks in each free list
  std::array<std::array<See, 32>, 24> see_{};
  See dummy_see_{};
  std::array<std::array<std::uint16_t, 64>, 25> bin_summ_{};
};

}  // namespace rk::archive
