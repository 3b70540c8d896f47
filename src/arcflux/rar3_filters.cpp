// RAR 3 filter records: the three standard filter programs recognised by length and CRC-32,
// the table of known filters, the queue of scheduled ones and their application to the output.
#include <array>

#include "arcflux/crc32.h"
#include "arcflux/expected_try.h"
#include "arcflux/rar3_state.h"
#include "arcflux/rar_filters.h"

namespace arcflux {
namespace {

constexpr std::uint32_t kMaxDeltaLength = 0x20000;
constexpr std::uint32_t kMaxX86Length = 0x40000;
constexpr std::uint32_t kMaxChannels = 1024;

}  // namespace

std::expected<std::uint32_t, DecompressError> read_filter_number(Rar3BitReader& reader) {
  auto tag = reader.read(2);
  if (!tag) return tag;
  switch (*tag) {
    case 0:
      return reader.read(4);
    case 1: {
      auto v = reader.read(8);
      // A value below 16 is only the high half of a byte, and four more bits complete it, giving
      // -256 to -1 as a 32-bit number. Value 15 followed by 14 yields 0xFFFFFF00 | 0xF0 | 0x0E =
      // 0xFFFFFFFE, which is -2.
      if (!v || *v >= 16) return v;
      auto w = reader.read(4);
      if (!w) return w;
      return 0xFFFFFF00u | (*v << 4) | *w;
    }
    case 2:
      return reader.read(16);
    default:
      return reader.read(32);
  }
}

std::optional<Rar3FilterKind> identify_standard_filter(std::span<const std::uint8_t> program) {
  struct Known {
    std::size_t length;
    std::uint32_t crc;
    Rar3FilterKind kind;
  };
  static constexpr std::array<Known, 3> kKnown = {{
      {29, 0x0E06077D, Rar3FilterKind::Delta},
      {53, 0xAD576887, Rar3FilterKind::E8},
      {57, 0x3CD7E57E, Rar3FilterKind::E8E9},
  }};
  std::uint32_t crc = crc32(program);
  for (const auto& known : kKnown)
    if (program.size() == known.length && crc == known.crc) return known.kind;
  return std::nullopt;
}

// The fields come in a fixed order with no lengths of their own, so each one that first announces
// must be read even if its value is not used; skipping one would shift all that follow.
std::expected<void, DecompressError> Rar3State::add_filter(std::uint8_t first,
                                                           std::span<const std::uint8_t> body) {
  Rar3BitReader record(std::vector<std::uint8_t>(body.begin(), body.end()));
  std::uint64_t index = last_filter;
  if (first & 0x80) {
    auto n = read_filter_number(record);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      pending_filters.clear();
      filter_table.clear();
      index = 0;
    } else {
      // Numbers in the record count from one: 3 means entry 2, while 0 above empties both lists
      // and starts again at entry 0.
      index = *n - 1;
    }
  }
  // An index equal to the table size announces a new program, read further down; a larger one
  // would leave a hole in the table.
  if (index > filter_table.size()) return std::unexpected(DecompressError::Corrupt);
  last_filter = index;

  auto start_number = read_filter_number(record);
  if (!start_number) return std::unexpected(start_number.error());
  // The sum is made in 64 bits, so a 32-bit start number cannot wrap it. With out_len 1000, number
  // 20 and bit 0x40 set, the filter starts at 1278.
  std::uint64_t start = out_len + *start_number + ((first & 0x40) ? 258 : 0);

  std::optional<std::uint32_t> new_length;
  if (first & 0x20) {
    auto length = read_filter_number(record);
    if (!length) return std::unexpected(length.error());
    new_length = *length;
  }

  std::uint32_t channels = 0;
  if (first & 0x10) {
    auto mask = record.read(7);
    if (!mask) return std::unexpected(mask.error());
    for (unsigned i = 0; i < 7; ++i) {
      if (!(*mask & (1u << i))) continue;
      auto value = read_filter_number(record);
      if (!value) return std::unexpected(value.error());
      // Value 0 is the channel count of a delta filter; the others are read only to keep the bit
      // position right.
      if (i == 0) channels = *value;
    }
  }

  if (index == filter_table.size()) {
    auto length = read_filter_number(record);
    if (!length) return std::unexpected(length.error());
    if (*length == 0 || *length >= 0x10000) return std::unexpected(DecompressError::Corrupt);
    std::vector<std::uint8_t> program(*length);
    for (auto& byte : program) {
      auto value = record.read(8);
      if (!value) return std::unexpected(value.error());
      byte = static_cast<std::uint8_t>(*value);
    }
    std::uint8_t check = 0;
    // The first byte must be the XOR of the rest: 03 01 02 passes, since 01 ^ 02 = 03.
    for (std::size_t i = 1; i < program.size(); ++i) check ^= program[i];
    if (check != program[0]) return std::unexpected(DecompressError::Corrupt);
    auto kind = identify_standard_filter(program);
    if (!kind) return std::unexpected(DecompressError::Unsupported);
    filter_table.push_back({0, *kind});
  }

  Rar3FilterSlot& slot = filter_table[static_cast<std::size_t>(index)];
  // A record without a length reuses the slot's last one. A new slot starts with 0, so such a
  // record schedules nothing.
  std::uint32_t length = new_length.value_or(slot.last_length);
  slot.last_length = length;
  if (length == 0) return {};
  std::uint32_t limit = slot.kind == Rar3FilterKind::Delta ? kMaxDeltaLength : kMaxX86Length;
  if (length > limit) return std::unexpected(DecompressError::Corrupt);

  pending_filters.push_back({start, length, channels, slot.kind});
  // A full queue is first relieved of the filters whose range is decoded; if that does not help,
  // the member fails instead of letting the queue grow.
  if (pending_filters.size() > kMaxPendingFilters) {
    if (!apply_ready_filters()) return std::unexpected(DecompressError::Corrupt);
    if (pending_filters.size() > kMaxPendingFilters)
      return std::unexpected(DecompressError::Corrupt);
  }
  return {};
}

// Filters run in order of arrival, and one whose range is not yet decoded holds back those behind
// it. They rewrite output in place and leave the window as it was, so later matches still copy
// unfiltered bytes.
std::expected<void, DecompressError> Rar3State::apply_ready_filters() {
  while (!pending_filters.empty()) {
    const Rar3PendingFilter& f = pending_filters.front();
    if (out_len < f.start + f.length) break;
    std::span<std::uint8_t> block(output.data() + f.start, f.length);
    if (f.kind == Rar3FilterKind::Delta) {
      if (f.channels == 0 || f.channels > kMaxChannels)
        return std::unexpected(DecompressError::Corrupt);
      delta_decode(f.channels, block);
    } else if (f.length > 4) {
      x86_call_decode(block, static_cast<std::uint32_t>(f.start), f.kind == Rar3FilterKind::E8E9,
                      false);
    }
    pending_filters.pop_front();
  }
  return {};
}

}  // namespace arcflux
