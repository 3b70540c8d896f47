/*
 * Undoes two transforms in place on decoded bytes: per-channel differences, and x86 branch
 * operands that were made absolute.
 */
#include "arcflux/rar_filters.h"

#include <vector>

namespace arcflux {

void delta_decode(std::uint32_t channels, std::span<std::uint8_t> buf) {
  if (channels == 0 || buf.empty()) return;
  // The interleaved writes would overwrite input not yet read, so the input is copied first.
  std::vector<std::uint8_t> source(buf.begin(), buf.end());
  const std::uint8_t* in = source.data();
  std::size_t size = buf.size();
  for (std::size_t channel = 0; channel < channels && channel < size; ++channel) {
    std::uint8_t prev = 0;
    for (std::size_t p = channel; p < size; p += channels) {
      // With 2 channels, input 1 2 3 4 gives 255 253 at positions 0 and 2, then 253 249 at 1 and
      // 3.
      prev = static_cast<std::uint8_t>(prev - *in++);
      buf[p] = prev;
    }
  }
}

void x86_call_decode(std::span<std::uint8_t> buf, std::uint32_t file_offset, bool with_e9,
                     bool reduce) {
  constexpr std::uint32_t kFileSize = 0x1000000;
  if (buf.size() <= 4) return;
  std::uint8_t* data = buf.data();
  // An opcode needs its four operand bytes inside the buffer.
  std::size_t limit = buf.size() - 4;
  for (std::size_t i = 0; i < limit;) {
    std::uint8_t op = data[i];
    if (op != 0xE8 && !(with_e9 && op == 0xE9)) {
      ++i;
      continue;
    }
    std::uint32_t offset = file_offset + static_cast<std::uint32_t>(i) + 1;
    if (reduce) offset %= kFileSize;
    std::uint8_t* p = data + i + 1;
    std::uint32_t addr = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                         (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    if (addr & 0x80000000u) {
      // Operand 0xFFFFFFF0 at offset 0x100 sums to 0xF0, so it becomes 0x00FFFFF0.
      if (((addr + offset) & 0x80000000u) == 0) addr += kFileSize;
    } else if (addr < kFileSize) {
      addr -= offset;
    }
    p[0] = static_cast<std::uint8_t>(addr);
    p[1] = static_cast<std::uint8_t>(addr >> 8);
    p[2] = static_cast<std::uint8_t>(addr >> 16);
    p[3] = static_cast<std::uint8_t>(addr >> 24);
    // Steps over the operand, whose bytes must not be taken for opcodes.
    i += 5;
  }
}

}  // namespace arcflux
