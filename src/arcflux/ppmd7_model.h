#pragma once
// The PPMd variant H context model (order-N contexts with suffix links, binary contexts with
// their probability table, secondary escape estimation, successor creation, rescaling, and the
// unit sub-allocator that restarts the model when its memory runs out).
//
// The model keeps every link as a 32-bit offset into one zero-filled arena and checks every
// arena access: damaged input can only set `broken`, never reach memory outside the arena.
// Decoding is driven by a range decoder given per call (ppmd7_decode.h), so the same model
// serves RAR 3's PPM blocks and 7z's PPMd streams, which code with different range coders.
// Not thread-safe; a model belongs to one decoder.

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>

#include "arcflux/decompress_error.h"
#include "arcflux/zeroed_buffer.h"

namespace arcflux {

// A range decoder the model can be driven by. Totals and sub-ranges are frequencies; a binary
// decision is coded with the probability of a 0 in units of 2^-14.
template <class R>
concept PpmRangeCoder = requires(R r, std::uint32_t v) {
  // range /= total; the count (code position) within [0, total). A broken coder answers a
  // count at or above total.
  { r.threshold(v) } -> std::same_as<std::uint32_t>;
  // Narrows to the sub-range [start, start + size) of the last threshold's total.
  r.decode(v, v);
  // Decodes one bit whose 0 has probability p / 2^14.
  { r.decode_bit(v) } -> std::same_as<std::uint32_t>;
};

class Ppmd7Model {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 64;
  static constexpr std::uint32_t kMinSize = 1u << 11;
  static constexpr std::uint32_t kMaxSize = 0xFFFFFFFFu - 64;

  // decode_symbol's answers besides a byte.
  static constexpr int kEndMark = -1;  // an escape out of the root context
  static constexpr int kError = -2;    // the model or the range decoder is inconsistent

  // A model with size bytes of memory (kMinSize..kMaxSize) and the given order (2..64), its
  // arena taken from memory (calloc by default); OutputLimitExceeded when the memory cannot be
  // had, Corrupt for parameters out of range.
  static std::expected<Ppmd7Model, DecompressError> create(std::uint32_t size, unsigned max_order,
                                                           BlockSource memory = {});
  // RAR 3's form: (max_mb + 1) MiB of memory.
  static std::expected<Ppmd7Model, DecompressError> create_rar(unsigned max_mb,
                                                               unsigned max_order) {
    return create((max_mb + 1) * 1048576u, max_order);
  }

  Ppmd7Model(Ppmd7Model&&) noexcept = default;
  Ppmd7Model& operator=(Ppmd7Model&&) noexcept = default;

  // Resets the statistics; keeps the memory, its size and the order.
  void restart_model();

  // Decodes one symbol with rc and updates the model: a byte, kEndMark or kError.
  template <PpmRangeCoder R>
  int decode_symbol(R& rc);

  bool broken() const { return broken_; }
  std::uint32_t size() const { return size_; }
  unsigned max_order() const { return max_order_; }
  std::size_t arena_size() const { return arena_.size(); }
  // How often the model restarted because its memory ran out or it was asked to.
  std::uint32_t restart_count() const { return restarts_; }

  // The byte that introduces RAR 3's escape codes inside a PPM block.
  std::uint8_t escape_byte = 2;

 private:
  struct See {
    std::uint16_t summ = 0;
    std::uint8_t shift = 0;
    std::uint8_t count = 0;
  };

  static constexpr unsigned kNumIndexes = 38;
  static constexpr unsigned kUnitSize = 12;
  static constexpr unsigned kMaxFreq = 124;
  static constexpr unsigned kIntBits = 7;
  static constexpr unsigned kPeriodBits = 7;
  static constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
  static constexpr std::uint32_t kTextStart = 4;

  Ppmd7Model() = default;

  // Checked arena access: out-of-range reads give 0, writes are dropped; both set broken_.
  std::uint8_t rd8(std::uint32_t o) {
    if (o >= arena_.size()) return fault8();
    return arena_[o];
  }
  std::uint16_t rd16(std::uint32_t o) {
    if (std::uint64_t{o} + 2 > arena_.size()) return fault8();
    return load_le<std::uint16_t>(arena_.data() + o);
  }
  std::uint32_t rd32(std::uint32_t o) {
    if (std::uint64_t{o} + 4 > arena_.size()) return fault8();
    return load_le<std::uint32_t>(arena_.data() + o);
  }
  void wr8(std::uint32_t o, std::uint32_t v) {
    if (o >= arena_.size()) return void(fault8());
    arena_[o] = static_cast<std::uint8_t>(v);
  }
  void wr16(std::uint32_t o, std::uint32_t v) {
    if (std::uint64_t{o} + 2 > arena_.size()) return void(fault8());
    store_le(arena_.data() + o, static_cast<std::uint16_t>(v));
  }
  void wr32(std::uint32_t o, std::uint32_t v) {
    if (std::uint64_t{o} + 4 > arena_.size()) return void(fault8());
    store_le(arena_.data() + o, v);
  }
  // Little-endian fields as one load or store each (a byte-wise form stays byte-wise in the
  // compiled code).
  template <class T>
  static T load_le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
  }
  template <class T>
  static void store_le(std::uint8_t* p, T v) {
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    std::memcpy(p, &v, sizeof v);
  }
  // The bytes of n consecutive states from s, checked once for the whole run (the symbol
  // loops read them unchecked); nullptr, with broken_ set, when they leave the arena.
  const std::uint8_t* state_run(std::uint32_t s, std::uint32_t n) {
    if (std::uint64_t{s} + std::uint64_t{n} * 6 > arena_.size()) return fault8(), nullptr;
    return arena_.data() + s;
  }
  std::uint8_t fault8() {
    broken_ = true;
    return 0;
  }
  void copy_bytes(std::uint32_t dst, std::uint32_t src, std::uint32_t n);

  // Records: a context is 12 bytes (NumStats, SummFreq, Stats, Suffix; a context with one
  // state keeps that state in place of SummFreq and Stats); a state is 6 bytes (Symbol, Freq,
  // Successor); a free block is a unit whose first word links the next one.
  std::uint32_t num_stats(std::uint32_t c) { return rd16(c); }
  std::uint32_t summ_freq(std::uint32_t c) { return rd16(c + 2); }
  std::uint32_t stats(std::uint32_t c) { return rd32(c + 4); }
  std::uint32_t suffix(std::uint32_t c) { return rd32(c + 8); }
  static std::uint32_t one_state(std::uint32_t c) { return c + 2; }
  std::uint32_t symbol(std::uint32_t s) { return rd8(s); }
  std::uint32_t freq(std::uint32_t s) { return rd8(s + 1); }
  std::uint32_t successor(std::uint32_t s) { return rd32(s + 2); }
  void set_freq(std::uint32_t s, std::uint32_t v) { wr8(s + 1, v); }
  void set_successor(std::uint32_t s, std::uint32_t v) { wr32(s + 2, v); }
  void copy_state(std::uint32_t dst, std::uint32_t src) { copy_bytes(dst, src, 6); }
  void swap_states(std::uint32_t a, std::uint32_t b);

  // Sub-allocator.
  std::uint32_t units_to_bytes(std::uint32_t nu) const { return nu * kUnitSize; }
  unsigned units_to_index(std::uint32_t nu) const { return kUnits2Indx[(nu - 1) & 127]; }
  void insert_node(std::uint32_t node, unsigned index);
  std::uint32_t remove_node(unsigned index);
  void split_block(std::uint32_t ptr, unsigned old_index, unsigned new_index);
  void glue_free_blocks();
  std::uint32_t alloc_units_rare(unsigned index);
  std::uint32_t alloc_units(unsigned index);
  std::uint32_t shrink_units(std::uint32_t old_ptr, unsigned old_nu, unsigned new_nu);

  // Model update.
  std::uint32_t create_successors(bool skip);
  void update_model();
  void rescale();
  void next_context();
  void update1();
  void update1_0();
  void update_bin();
  void update2();
  See* make_esc_freq(unsigned num_masked, std::uint32_t& esc_freq);
  std::uint16_t& bin_summ_for_context();
  static void see_update(See& see) {
    if (see.shift < kPeriodBits && --see.count == 0) {
      see.summ = static_cast<std::uint16_t>(see.summ << 1);
      see.count = static_cast<std::uint8_t>(3 << see.shift++);
    }
  }

  static const std::array<std::uint8_t, kNumIndexes> kIndx2Units;
  static const std::array<std::uint8_t, 128> kUnits2Indx;
  static const std::array<std::uint8_t, 256> kNs2Indx;
  static const std::array<std::uint8_t, 256> kNs2BsIndx;
  static const std::array<std::uint8_t, 256> kHb2Flag;
  static const std::array<std::uint8_t, 16> kExpEscape;

  ZeroedBuffer arena_;
  std::uint32_t size_ = 0;
  unsigned max_order_ = 0;
  bool broken_ = false;
  std::uint32_t restarts_ = 0;

  std::uint32_t min_context_ = 0, max_context_ = 0, found_state_ = 0;
  unsigned order_fall_ = 0, init_esc_ = 0, prev_success_ = 0, hi_bits_flag_ = 0;
  std::int32_t run_length_ = 0, init_rl_ = 0;
  std::uint32_t glue_count_ = 0;
  std::uint32_t lo_unit_ = 0, hi_unit_ = 0, text_ = 0, units_start_ = 0;
  std::array<std::uint32_t, kNumIndexes> free_list_{};
  std::array<std::array<See, 16>, 25> see_{};
  See dummy_see_{};
  std::array<std::array<std::uint16_t, 64>, 128> bin_summ_{};
};

}  // namespace arcflux
