/*
 * Pulls the start of an xz source into one buffer, going just as far as each step needs: 12
 * stream-header bytes, the size byte, then the block header. The header fields are walked to the
 * LZMA2 property byte, whose dictionary size is compared with the limit. The buffer then becomes
 * the prefix of the reader handed back. Input that is short or does not parse goes on to the
 * decoder; a read error ends the check.
 */
#include "rk-archive/xz_dictionary_check.h"

#include <cstring>

#include "rk-archive/lzma_reader.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

namespace {

// Reads until `held` holds n bytes; false when the source ends first.
std::expected<bool, IoError> read_until(ByteReader& source, Bytes& held, std::size_t n) {
  while (held.size() < n) {
    const std::size_t old = held.size();
    held.resize(n);
    auto got = source.read(std::span(held).subspan(old));
    if (!got) {
      held.resize(old);
      // The buffer is cut back to its real length first, so a retry after an interruption
      // continues at the same place.
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    held.resize(old + *got);
    if (*got == 0) return false;
  }
  return true;
}

// A variable-length integer of at most 9 bytes; none when it does not fit in held.
std::optional<std::size_t> skip_vli(const Bytes& held, std::size_t pos, std::size_t end) {
  for (int i = 0; i < 9; ++i) {
    if (pos >= end) return std::nullopt;
    if ((held[pos++] & 0x80) == 0) return pos;
  }
  return std::nullopt;
}

// The LZMA2 property byte of the first block, or none.
std::optional<std::uint8_t> first_lzma2_property(const Bytes& held, std::size_t header_end) {
  std::size_t pos = 13;  // 12 stream-header bytes, then the block-header size byte
  if (pos >= header_end) return std::nullopt;
  const std::uint8_t flags = held[pos++];
  if (flags & 0x40) {
    const auto next = skip_vli(held, pos, header_end);
    if (!next) return std::nullopt;
    pos = *next;
  }
  if (flags & 0x80) {
    const auto next = skip_vli(held, pos, header_end);
    if (!next) return std::nullopt;
    pos = *next;
  }
  // The low two bits hold the filter count minus one, so flags 0x01 means two filters.
  const unsigned filters = (flags & 3u) + 1;
  for (unsigned f = 0; f < filters; ++f) {
    std::uint64_t id = 0;
    for (int i = 0; i < 9; ++i) {
      if (pos >= header_end) return std::nullopt;
      const std::uint8_t b = held[pos++];
      id |= std::uint64_t{b & 0x7Fu} << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    if (pos >= header_end) return std::nullopt;
    const std::uint8_t props_size = held[pos++];
    // This bound covers both the property byte read below and the jump to the next filter.
    if (pos + props_size > header_end) return std::nullopt;
    if (id == 0x21 && props_size >= 1) return held[pos];
    pos += props_size;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::size_t, IoError> ReplayReader::read(std::span<std::uint8_t> out) {
  if (taken_ < prefix_.size()) {
    const std::size_t n = std::min(out.size(), prefix_.size() - taken_);
    std::memcpy(out.data(), prefix_.data() + taken_, n);
    taken_ += n;
    // Swapping with an empty buffer releases the memory; with both counts at zero, later reads go
    // straight to the source.
    if (taken_ == prefix_.size()) Bytes().swap(prefix_), taken_ = 0;
    return n;
  }
  return source_.read(out);
}

std::expected<std::unique_ptr<ReplayReader>, IoError> check_xz_dictionary(ByteReader& source) {
  static constexpr std::uint8_t kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  Bytes held;
  // This moves the buffer out, so it can run once per check. The reader keeps a reference to
  // source, which must outlive it.
  auto answer = [&]() { return std::make_unique<ReplayReader>(std::move(held), source); };

  auto ok = read_until(source, held, 12);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok || std::memcmp(held.data(), kMagic, 6) != 0) return answer();
  ok = read_until(source, held, 13);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok || held[12] == 0) return answer();
  // The size byte counts four-byte groups less one: a value of 2 means 12 header bytes, which end
  // at offset 24.
  const std::size_t header_end = 12 + (std::size_t{held[12]} + 1) * 4;
  ok = read_until(source, held, header_end);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) return answer();
  const auto property = first_lzma2_property(held, header_end);
  if (property) {
    const std::uint8_t p = *property & 0x3F;
    if (p <= 40) {
      const auto dict = lzma2_dictionary_size(p);
      // Property 32 means exactly 256 MiB and passes; 33 means 384 MiB and is refused.
      if (p == 40 || !dict || *dict > kMaxXzDictionaryBytes) {
        return std::unexpected(IoError(IoErrorKind::InvalidData, "xz dictionary too large"));
      }
    }
  }
  return answer();
}

}  // namespace rk::archive
