// RAR 3 block headers: LZ headers with their delta-coded code lengths, PPM headers with the
// model parameters and the escape byte.
#include <array>
#include <span>

#include "arcflux/code_lengths.h"
#include "arcflux/expected_try.h"
#include "arcflux/rar3_state.h"

namespace arcflux {
namespace {

std::expected<void, DecompressError> read_lz_header(Rar3State& state) {
  Rar3BitReader& reader = state.reader;
  // The low-distance memory belongs to the tables it was read with: a new LZ header forgets it,
  // or long matches of the new block would take the previous block's low part.
  state.prev_low_dist = 0;
  state.low_dist_repeat = 0;
  auto keep = reader.read(1);
  if (!keep) return std::unexpected(keep.error());
  if (*keep == 0) state.stored_lengths.fill(0);

  auto level = read_level_table(reader);
  if (!level) return std::unexpected(level.error());
  auto& lengths = state.stored_lengths;
  ARCFLUX_TRY(read_coded_lengths(reader, *level, lengths, true));

  std::span<const std::uint8_t> all(lengths);
  auto build_into = [&](std::optional<Rar3HuffmanTable>& table, std::size_t at,
                        std::size_t n) -> std::expected<void, DecompressError> {
    auto built = HuffmanTable::build(all.subspan(at, n));
    if (!built) return std::unexpected(built.error());
    table = std::move(*built);
    return {};
  };
  ARCFLUX_TRY(build_into(state.main_table, 0, 299));
  ARCFLUX_TRY(build_into(state.dist_table, 299, 60));
  ARCFLUX_TRY(build_into(state.low_dist_table, 359, 17));
  ARCFLUX_TRY(build_into(state.len_table, 376, 28));
  state.block_type = Rar3BlockType::Lz;
  state.tables_ok = true;
  return {};
}

std::expected<void, DecompressError> read_ppm_header(Rar3State& state) {
  Rar3BitReader& reader = state.reader;
  auto bits = reader.read(7);
  if (!bits) return std::unexpected(bits.error());
  bool has_escape = (*bits & 0x40) != 0;
  bool reset = (*bits & 0x20) != 0;
  unsigned order_code = *bits & 0x1F;
  if (reset) {
    auto memory = reader.read(8);
    if (!memory) return std::unexpected(memory.error());
    unsigned order = order_code < 16 ? order_code + 1 : 3 * order_code - 29;
    if (order < 2) return std::unexpected(DecompressError::Corrupt);
    std::uint8_t escape = 2;
    if (has_escape) {
      auto value = reader.read(8);
      if (!value) return std::unexpected(value.error());
      escape = static_cast<std::uint8_t>(*value);
    }
    state.ppm.reset();  // release the old arena before the new one is allocated
    auto model = Ppmd7Model::create_rar(*memory, order);
    if (!model) return std::unexpected(model.error());
    model->escape_byte = escape;
    state.ppm = std::move(*model);
  } else {
    if (!state.ppm) return std::unexpected(DecompressError::Corrupt);
    if (has_escape) {
      auto value = reader.read(8);
      if (!value) return std::unexpected(value.error());
      state.ppm->escape_byte = static_cast<std::uint8_t>(*value);
    }
  }
  reader.align();
  state.block_type = Rar3BlockType::Ppm;
  state.tables_ok = false;
  return {};
}

}  // namespace

std::expected<void, DecompressError> Rar3State::read_block_header() {
  reader.align();
  auto ppm_block = reader.read(1);
  if (!ppm_block) return std::unexpected(ppm_block.error());
  return *ppm_block ? read_ppm_header(*this) : read_lz_header(*this);
}

}  // namespace arcflux
