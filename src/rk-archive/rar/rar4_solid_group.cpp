// decode_rar4_group: the RAR 4 side of the solid group decoding (see rar_solid_group.h).

#include <algorithm>
#include <new>

#include "arcflux/rar3_decoder.h"
#include "rk-archive/member_bytes.h"
#include "rk-archive/rar/rar_packed_readers.h"
#include "rk-archive/rar/rar_solid_group.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {
namespace {

using Err = ArchiveReadError;

Err corrupt(std::string_view text) { return Err::corrupt(std::string(text)); }

}  // namespace

std::expected<void, ArchiveReadError> decode_rar4_group(const std::vector<RarMember>& prefix,
                                                        RarWalk& walk, RarMemberMap& map) {
  arcflux::Rar3Decoder decoder(prefix.front().unpacked_size, true);
  std::vector<std::uint8_t> packed, chunk(kRarChunkBytes);
  for (auto it = prefix.begin(); it != prefix.end(); ++it) {
    const RarMember& m = *it;
    // The decoder holds a member's packed and decoded bytes whole; members beyond the entry
    // limit are refused, with the rest of the group, rather than allocated.
    if (m.unpacked_size > walk.limits.max_entry_bytes ||
        m.packed_size > walk.limits.max_entry_bytes) {
      mark_group_members(it, prefix.end(), rar_unavailable::kUnsupportedFeature, map);
      return {};
    }
    if (it != prefix.begin() && !decoder.start_member(m.unpacked_size))
      return std::unexpected(corrupt(rar_group_texts::kRar4ResumeFailed));

    try {
      packed.resize(static_cast<std::size_t>(m.packed_size));
    } catch (const std::bad_alloc&) {
      return std::unexpected(Err::of(ArchiveReadErrorKind::OutOfMemory));
    }
    auto read = read_full_at(walk.file, m.data_offset, packed);
    if (!read) return std::unexpected(Err::from_io(read.error()));
    if (*read < packed.size()) return std::unexpected(corrupt(rar_group_texts::kRar4RunTruncated));

    auto keep = keep_group_member(m, walk, map);
    if (!keep) return std::unexpected(keep.error());
    Bytes output;
    std::optional<ChecksumState> state;
    if (*keep) {
      state.emplace(m.checksum);
      if (!reserve_member_bytes(output, m.unpacked_size)) {
        return std::unexpected(Err::of(ArchiveReadErrorKind::OutOfMemory));
      }
    }

    const auto decode_error = [&](arcflux::DecompressError error) -> std::expected<void, Err> {
      if (error == arcflux::DecompressError::Unsupported) {
        mark_group_members(it, prefix.end(), rar_unavailable::kUnsupportedFeature, map);
        return {};
      }
      return std::unexpected(Err::corrupt(std::string(rar_group_texts::kRar4DecodeFailed) +
                                          std::string(arcflux::decompress_error_text(error))));
    };
    // The decoder gathers the member's packed bytes, decodes them at the first finish and
    // delivers the output chunk by chunk. An empty member is finished too, so that the decoder
    // is ready for the member after it.
    auto gathered = decoder.decompress(packed, {});
    if (!gathered) return decode_error(gathered.error());
    std::uint64_t produced = 0;
    bool finished = false;
    while (produced < m.unpacked_size || !finished) {
      if (walk.cancelled()) return std::unexpected(Err::of(ArchiveReadErrorKind::Cancelled));
      const auto out = static_cast<std::size_t>(
          std::min<std::uint64_t>(m.unpacked_size - produced, kRarChunkBytes));
      auto step = decoder.finish(std::span(chunk).first(out));
      if (!step) return decode_error(step.error());
      finished = step->status == arcflux::DecompressStatus::Finished;
      if (step->produced == 0 && !finished)
        return std::unexpected(corrupt(rar_group_texts::kRar4EndedEarly));
      const auto bytes =
          std::span<const std::uint8_t>(chunk).first(static_cast<std::size_t>(step->produced));
      if (*keep) {
        output.insert(output.end(), bytes.begin(), bytes.end());
        state->update(bytes);
      }
      produced += step->produced;
      walk.progress.bytes_read.fetch_add(step->produced, std::memory_order_relaxed);
      if (finished && produced < m.unpacked_size)
        return std::unexpected(corrupt(rar_group_texts::kRar4EndedEarly));
    }
    const bool checksum_ok = !state || state->matches();
    store_group_member(m, *keep, checksum_ok, std::move(output), map);
  }
  return {};
}

}  // namespace rk::archive
