// The RAR 3 decoding state: creation, the member's output and window, and the decoding of one
// member from block header to member end.
#include "arcflux/rar3_state.h"

#include <algorithm>
#include <cstring>

#include "arcflux/expected_try.h"
#include "arcflux/window_copy.h"

namespace arcflux {

std::expected<Rar3State, DecompressError> Rar3State::create() {
  Rar3State state;
  state.window = ZeroedBuffer::allocate(kWindowSize);
  if (state.window.empty()) return std::unexpected(DecompressError::OutputLimitExceeded);
  return state;
}

void Rar3State::start_output() {
  // Reserved, not filled: a member that declares a large size but decodes to little touches
  // no more memory than it decodes.
  output.clear();
  output.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(expected_size == kUnknownSize ? 0 : expected_size, kOutputReserve)));
  out_len = 0;
}

std::expected<void, DecompressError> Rar3State::grow_output(std::uint64_t n) {
  constexpr std::uint64_t kStep = 1 << 20;
  std::uint64_t limit = expected_size == kUnknownSize ? unknown_size_limit : expected_size;
  if (out_len + n > limit) return std::unexpected(DecompressError::OutputLimitExceeded);
  if (out_len + n <= output.size()) return {};
  std::uint64_t want = std::max<std::uint64_t>(out_len + n, output.size() + kStep);
  output.resize(static_cast<std::size_t>(std::min(want, limit)));
  return {};
}

std::expected<void, DecompressError> Rar3State::copy_match(std::uint32_t distance,
                                                           std::uint32_t length) {
  if (distance == 0 || distance > kWindowSize)
    return std::unexpected(DecompressError::InvalidDistance);
  std::uint64_t left = expected_size - out_len;
  std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, left));
  if (n == 0) return {};
  if (out_len + n > output.size()) ARCFLUX_TRY(grow_output(n));
  window_copy(window.data(), kWindowMask, window_pos, distance, n);
  window_read(window.data(), kWindowMask, window_pos, n, output.data() + out_len);
  window_pos = (window_pos + n) & kWindowMask;
  out_len += n;
  return {};
}

std::expected<void, DecompressError> Rar3State::decode_member(bool solid) {
  if (!tables_ok) ARCFLUX_TRY(read_block_header());
  for (;;) {
    auto end = block_type == Rar3BlockType::Lz ? lz_loop(solid) : ppm_loop(solid);
    if (!end) return std::unexpected(end.error());
    if (*end == Rar3LoopEnd::EndOfMember) return {};
    ARCFLUX_TRY(read_block_header());
  }
}

}  // namespace arcflux
