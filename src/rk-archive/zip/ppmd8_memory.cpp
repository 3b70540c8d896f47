// The sub-allocator of the PPMd variant I model: units of 12 bytes handed out from the two ends
// of the units area (states from the low end, contexts from the high end), free blocks kept in
// 38 lists by size, glued together when the lists run dry, and the text area that grows up into
// the units area when the cut-off method frees the blocks next to it.

#include <cstring>

#include "rk-archive/zip/ppmd8_model.h"

namespace rk::archive {
namespace {

constexpr std::array<std::uint8_t, 38> make_indx2units() {
  std::array<std::uint8_t, 38> table{};
  unsigned k = 0;
  for (unsigned i = 0; i < table.size(); ++i) {
    k += i >= 12 ? 4 : (i >> 2) + 1;
    table[i] = static_cast<std::uint8_t>(k);
  }
  return table;
}

constexpr std::array<std::uint8_t, 128> make_units2indx() {
  const auto units = make_indx2units();
  std::array<std::uint8_t, 128> table{};
  unsigned index = 0;
  for (unsigned nu = 1; nu <= 128; ++nu) {
    while (units[index] < nu) ++index;
    table[nu - 1] = static_cast<std::uint8_t>(index);
  }
  return table;
}

// Variant I's grouping of state counts: one group each up to 4, then groups of 1, 2, 3 ...
// counts (5; 6-7; 8-10; ...).
constexpr std::array<std::uint8_t, 260> make_ns2indx() {
  std::array<std::uint8_t, 260> table{};
  unsigned i = 0;
  for (; i < 5; ++i) table[i] = static_cast<std::uint8_t>(i);
  for (unsigned m = i, k = 1; i < table.size(); ++i) {
    table[i] = static_cast<std::uint8_t>(m);
    if (--k == 0) k = (++m) - 4;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> make_ns2bsindx() {
  std::array<std::uint8_t, 256> table{};
  table[0] = 0;
  table[1] = 2;
  for (unsigned i = 2; i < 11; ++i) table[i] = 4;
  for (unsigned i = 11; i < 256; ++i) table[i] = 6;
  return table;
}

}  // namespace

const std::array<std::uint8_t, 38> Ppmd8Model::kIndx2Units = make_indx2units();
const std::array<std::uint8_t, 128> Ppmd8Model::kUnits2Indx = make_units2indx();
const std::array<std::uint8_t, 260> Ppmd8Model::kNs2Indx = make_ns2indx();
const std::array<std::uint8_t, 256> Ppmd8Model::kNs2BsIndx = make_ns2bsindx();

void Ppmd8Model::copy_bytes(std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
  if (std::uint64_t{dst} + n > arena_.size() || std::uint64_t{src} + n > arena_.size())
    return void(fault());
  std::memmove(arena_.data() + dst, arena_.data() + src, n);
}

void Ppmd8Model::swap_states(std::uint32_t a, std::uint32_t b) {
  if (std::uint64_t{a} + 6 > arena_.size() || std::uint64_t{b} + 6 > arena_.size())
    return void(fault());
  std::uint8_t tmp[6];
  std::memcpy(tmp, arena_.data() + a, 6);
  std::memmove(arena_.data() + a, arena_.data() + b, 6);
  std::memcpy(arena_.data() + b, tmp, 6);
}

void Ppmd8Model::insert_node(std::uint32_t node, unsigned index) {
  wr32(node, kEmptyNode);
  wr32(node + 4, free_list_[index]);
  wr32(node + 8, kIndx2Units[index]);
  free_list_[index] = node;
  ++stamps_[index];
}

std::uint32_t Ppmd8Model::remove_node(unsigned index) {
  const std::uint32_t node = free_list_[index];
  free_list_[index] = rd32(node + 4);
  --stamps_[index];
  return node;
}

void Ppmd8Model::split_block(std::uint32_t ptr, unsigned old_index, unsigned new_index) {
  const std::uint32_t nu = kIndx2Units[old_index] - kIndx2Units[new_index];
  ptr += units_to_bytes(kIndx2Units[new_index]);
  unsigned i = units_to_index(nu);
  if (kIndx2Units[i] != nu) {
    const std::uint32_t k = kIndx2Units[--i];
    insert_node(ptr + units_to_bytes(k), nu - k - 1);
  }
  insert_node(ptr, i);
}

// Joins free blocks that lie next to each other, then sorts them back into the lists. The walk
// over neighbours stops at a block whose first word is not all ones: every context and state
// run starts otherwise, the root context lies in the top unit, and the unit at LoUnit is
// stamped 0 for the time of the walk.
void Ppmd8Model::glue_free_blocks() {
  glue_count_ = 1u << 13;
  stamps_.fill(0);
  if (lo_unit_ != hi_unit_) wr32(lo_unit_, 0);

  // The blocks chained through their Next fields; link 0 stands for the chain's head.
  std::uint32_t head = 0;
  std::uint32_t link = 0;
  auto set_link = [&](std::uint32_t value) {
    if (link == 0) {
      head = value;
    } else {
      wr32(link + 4, value);
    }
  };
  const std::uint64_t max_nodes = arena_.size() / kUnitSize + 1;
  std::uint64_t walked = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t next = free_list_[i];
    free_list_[i] = 0;
    while (next != 0 && !broken_) {
      if (++walked > max_nodes) return void(fault());
      const std::uint32_t node = next;
      std::uint32_t nu = rd32(node + 8);
      if (nu != 0) {
        set_link(node);
        link = node;
        for (;;) {
          const std::uint64_t node2 = std::uint64_t{node} + std::uint64_t{nu} * kUnitSize;
          if (node2 >= arena_.size() || rd32(static_cast<std::uint32_t>(node2)) != kEmptyNode)
            break;
          const auto at = static_cast<std::uint32_t>(node2);
          const std::uint32_t nu2 = rd32(at + 8);
          if (nu2 == 0 || broken_) return void(fault());
          nu += nu2;
          wr32(node + 8, nu);
          wr32(at + 8, 0);
        }
      }
      next = rd32(node + 4);
    }
  }
  set_link(0);

  walked = 0;
  while (head != 0 && !broken_) {
    if (++walked > max_nodes) return void(fault());
    std::uint32_t node = head;
    head = rd32(node + 4);
    std::uint32_t nu = rd32(node + 8);
    if (nu == 0) continue;
    for (; nu > 128; nu -= 128, node += 128 * kUnitSize) insert_node(node, kNumIndexes - 1);
    unsigned i = units_to_index(nu);
    if (kIndx2Units[i] != nu) {
      const std::uint32_t k = kIndx2Units[--i];
      insert_node(node + k * kUnitSize, nu - k - 1);
    }
    insert_node(node, i);
  }
}

std::uint32_t Ppmd8Model::alloc_units_rare(unsigned index) {
  if (glue_count_ == 0) {
    glue_free_blocks();
    if (free_list_[index] != 0) return remove_node(index);
  }
  unsigned i = index;
  do {
    if (++i == kNumIndexes) {
      const std::uint32_t bytes = units_to_bytes(kIndx2Units[index]);
      --glue_count_;
      if (units_start_ - text_ > bytes) return units_start_ -= bytes;
      return 0;
    }
  } while (free_list_[i] == 0);
  const std::uint32_t block = remove_node(i);
  split_block(block, i, index);
  return block;
}

std::uint32_t Ppmd8Model::alloc_units(unsigned index) {
  if (free_list_[index] != 0) return remove_node(index);
  const std::uint32_t bytes = units_to_bytes(kIndx2Units[index]);
  if (bytes <= hi_unit_ - lo_unit_) {
    const std::uint32_t block = lo_unit_;
    lo_unit_ += bytes;
    return block;
  }
  return alloc_units_rare(index);
}

// A context's unit: from the high end first.
std::uint32_t Ppmd8Model::alloc_context() {
  if (hi_unit_ != lo_unit_) return hi_unit_ -= kUnitSize;
  if (free_list_[0] != 0) return remove_node(0);
  return alloc_units_rare(0);
}

std::uint32_t Ppmd8Model::shrink_units(std::uint32_t old_ptr, unsigned old_nu, unsigned new_nu) {
  const unsigned i0 = units_to_index(old_nu);
  const unsigned i1 = units_to_index(new_nu);
  if (i0 == i1) return old_ptr;
  if (free_list_[i1] != 0) {
    const std::uint32_t ptr = remove_node(i1);
    copy_bytes(ptr, old_ptr, units_to_bytes(new_nu));
    insert_node(old_ptr, i0);
    return ptr;
  }
  split_block(old_ptr, i0, i1);
  return old_ptr;
}

// A unit at the start of the units area gives itself back to the text area instead.
void Ppmd8Model::special_free_unit(std::uint32_t ptr) {
  if (ptr != units_start_) {
    insert_node(ptr, 0);
  } else {
    units_start_ += kUnitSize;
  }
}

// Moves a block near the start of the units area into a free block further up, when the list of
// its size has one, so that the text area can grow.
std::uint32_t Ppmd8Model::move_units_up(std::uint32_t old_ptr, unsigned nu) {
  const unsigned index = units_to_index(nu);
  if (old_ptr > units_start_ + 16 * 1024 || old_ptr > free_list_[index]) return old_ptr;
  const std::uint32_t ptr = remove_node(index);
  copy_bytes(ptr, old_ptr, units_to_bytes(nu));
  if (old_ptr != units_start_) {
    insert_node(old_ptr, index);
  } else {
    units_start_ += units_to_bytes(kIndx2Units[index]);
  }
  return ptr;
}

// The free blocks that now lie at the start of the units area join the text area.
void Ppmd8Model::expand_text_area() {
  std::array<std::uint32_t, kNumIndexes> count{};
  if (lo_unit_ != hi_unit_) wr32(lo_unit_, 0);
  std::uint32_t node = units_start_;
  const std::uint64_t max_nodes = arena_.size() / kUnitSize + 1;
  std::uint64_t walked = 0;
  while (rd32(node) == kEmptyNode && !broken_) {
    if (++walked > max_nodes) return void(fault());
    const std::uint32_t nu = rd32(node + 8);
    if (nu == 0) return void(fault());
    wr32(node, 0);
    ++count[units_to_index(nu)];
    node += nu * kUnitSize;
  }
  units_start_ = node;

  // Unlinks the blocks marked above (stamp 0) from their lists; link 0 is the list's head.
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t link = 0;
    walked = 0;
    while (count[i] != 0 && !broken_) {
      std::uint32_t at = link == 0 ? free_list_[i] : rd32(link + 4);
      while (rd32(at) == 0 && !broken_) {
        if (++walked > max_nodes) return void(fault());
        at = rd32(at + 4);
        if (link == 0) {
          free_list_[i] = at;
        } else {
          wr32(link + 4, at);
        }
        --stamps_[i];
        if (--count[i] == 0) break;
      }
      if (++walked > max_nodes) return void(fault());
      link = at;
    }
  }
}

std::uint32_t Ppmd8Model::used_memory() const {
  std::uint32_t units = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) units += stamps_[i] * kIndx2Units[i];
  return size_ - (hi_unit_ - lo_unit_) - (units_start_ - text_) - units_to_bytes(units);
}

}  // namespace rk::archive
