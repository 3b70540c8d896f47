/*
 * Decodes the members of a RAR 5 solid group in one pass and records the results in the map.
 * decode_solid_group feeds chunks from RarRunStream to a single decoder and cuts the output at the
 * members' unpacked sizes. Beforehand keep_group_member decides whether a member's bytes are held,
 * and afterwards store_group_member files the outcome. Members that are not kept are decoded all
 * the same, since later ones may refer back to their bytes.
 */
#include "rk-archive/rar/rar_solid_group.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "arcflux/rar5_decoder.h"
#include "rk-archive/member_bytes.h"
#include "rk-archive/rar/rar_member_reader.h"
#include "rk-archive/rar/rar_run_stream.h"
#include "rk-archive/source_terms.h"
#include "rk-source/entry_names.h"

namespace rk::archive {
namespace {

using Err = ArchiveReadError;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // a > ~b holds exactly when the sum would overflow. In eight bits, 250 + 10 would wrap to 4, but
  // 250 > 245, so the largest value is returned.
  return a > ~b ? ~std::uint64_t{0} : a + b;
}

Err password_required() { return Err::of(ArchiveReadErrorKind::PasswordRequired); }

// One member's pass through the decoder: where its bytes go and what checks them.
struct MemberPass {
  const RarMember& member;
  bool keep = false;
  Bytes output;
  RarChecksum checksum;
  // Set when the bytes have to be hashed: for a kept member, or for one whose checksum can still
  // prove the password.
  std::optional<ChecksumState> state;
};

}  // namespace

// False means that the member is decoded but not held; an error ends the decoding of the group.
std::expected<bool, ArchiveReadError> keep_group_member(const RarMember& member,
                                                        const RarWalk& walk,
                                                        const RarMemberMap& map) {
  if (!member.name_safe || !walk.filter(entry_extension(member.name))) return false;
  if (member.unpacked_size > walk.limits.max_entry_bytes) return false;
  // Bytes already held under this name do not count against the budget. With 60 held, 20 of them
  // under this name, a new member of 50 needs 90 and fits a budget of 100. The test on the next
  // line keeps the unsigned difference from wrapping.
  const std::uint64_t replaced = held_bytes_for_name(map.members, member.name);
  const std::uint64_t held = map.held_total > replaced ? map.held_total - replaced : 0;
  const std::uint64_t needed = saturating_add(held, member.unpacked_size);
  if (needed > walk.budget) return std::unexpected(Err::too_large(needed, walk.budget));
  return true;
}

void store_group_member(const RarMember& member, bool keep, bool checksum_ok, Bytes bytes,
                        RarMemberMap& map) {
  if (!member.name_safe) return;
  // Checksum and size are recorded even when the data itself is unavailable.
  RarRecord record;
  record.checksum = member.checksum;
  record.size = member.unpacked_size;
  if (!keep) {
    record.data = RarUnavailable{rar_unavailable::kUnsupportedFeature};
  } else if (!checksum_ok) {
    record.data = RarUnavailable{rar_unavailable::kDamaged};
  } else {
    record.data = RarInMemory{share_bytes(std::move(bytes))};
  }
  insert_rar_entry(map, member.name, std::move(record));
}

void mark_group_members(std::vector<RarMember>::const_iterator first,
                        std::vector<RarMember>::const_iterator last, std::string_view reason,
                        RarMemberMap& map) {
  for (auto it = first; it != last; ++it) {
    if (!it->name_safe) continue;
    insert_rar_entry(map, it->name,
                     RarRecord{it->checksum, RarUnavailable{reason}, it->unpacked_size});
  }
}

std::expected<void, ArchiveReadError> decode_solid_group(const std::vector<RarMember>& prefix,
                                                         RarWalk& walk, RarMemberMap& map) {
  // One decoder serves the whole group, so it needs the largest dictionary of any member and the
  // output of all of them together.
  std::uint64_t dictionary = 0, total = 0;
  for (const RarMember& m : prefix) {
    dictionary = std::max(dictionary, m.dictionary);
    total = saturating_add(total, m.unpacked_size);
  }
  // Matches reach back at most the dictionary, and never past the group's own output.
  const std::uint64_t window = rar5_window_for(dictionary, total);
  // Counts as success: the entries carry the reason, and the caller gets no error for the archive.
  if (window > kMaxRarWindow) {
    mark_group_members(prefix.begin(), prefix.end(), rar_unavailable::kUnsupportedFeature, map);
    return {};
  }
  auto created = arcflux::Rar5Decoder::create(window, total);
  if (!created) return std::unexpected(Err::of(ArchiveReadErrorKind::OutOfMemory));
  arcflux::Rar5Decoder& decoder = *created;
  std::uint64_t start = 0;
  // The decoder learns before any input where members begin in the joined output: sizes 100, 50
  // and 70 give 0, 100 and 150.
  for (const RarMember& m : prefix) {
    decoder.add_member_start(start);
    start = saturating_add(start, m.unpacked_size);
  }

  // Shares walk with the loop below, so a password verified there changes how later framing errors
  // are reported.
  RarRunStream runs(prefix, walk);
  // Chunk buffers are written before they are read: no zero fill.
  const auto input_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kRarChunkBytes);
  const auto scratch_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kRarChunkBytes);
  const std::span<std::uint8_t> input(input_buffer.get(), kRarChunkBytes);
  const std::span<std::uint8_t> scratch(scratch_buffer.get(), kRarChunkBytes);
  // Kept outside the member loop because the decoder may fill a member's output with input still
  // unread; that rest belongs to what follows.
  std::size_t input_pos = 0, input_len = 0;
  bool input_ended = false;

  for (auto it = prefix.begin(); it != prefix.end(); ++it) {
    const RarMember& m = *it;
    // While this holds, a failure to decode is blamed on the password rather than on the data.
    const bool unproven = m.crypt && !walk.password_verified;
    const auto decode_error = [&](arcflux::DecompressError error) -> std::expected<void, Err> {
      if (error == arcflux::DecompressError::Unsupported) {
        // Marks from the failing member onwards, as nothing after it can be decoded without it;
        // members already stored keep their entries.
        mark_group_members(it, prefix.end(), rar_unavailable::kUnsupportedFeature, map);
        return {};
      }
      if (unproven) return std::unexpected(password_required());
      return std::unexpected(Err::corrupt(std::string(rar_group_texts::kDecodeFailed) +
                                          std::string(arcflux::decompress_error_text(error))));
    };

    auto keep = keep_group_member(m, walk, map);
    if (!keep) return std::unexpected(keep.error());
    MemberPass pass{m, *keep, {}, m.checksum, std::nullopt};
    // With use_mac the checksum is compared in a form converted with the hash key, so the key must
    // be in place before the state is built.
    if (m.crypt && m.crypt->use_mac) {
      auto keys = walk.keys_for(*m.crypt);
      if (!keys) return std::unexpected(keys.error());
      pass.checksum.mac_key = keys->hash_key;
    }
    // A member that is not kept is hashed too while the password is unproven, because a match
    // would prove it.
    if (pass.keep || (unproven && !pass.checksum.empty())) pass.state.emplace(pass.checksum);
    if (pass.keep && !reserve_member_bytes(pass.output, m.unpacked_size)) {
      return std::unexpected(Err::of(ArchiveReadErrorKind::OutOfMemory));
    }

    // A member of size 0 skips the loop and is checked over no bytes.
    std::uint64_t produced = 0;
    while (produced < m.unpacked_size) {
      if (walk.cancelled()) return std::unexpected(Err::of(ArchiveReadErrorKind::Cancelled));
      if (input_pos == input_len && !input_ended) {
        auto n = runs.fetch(input);
        if (!n) return std::unexpected(n.error());
        input_pos = 0;
        input_len = *n;
        input_ended = *n == 0;
      }
      // The cap keeps output from running into the next member: 70,000 bytes take at most 65,536
      // in the first step and, if that was filled, 4,464 in the second.
      const auto out = static_cast<std::size_t>(
          std::min<std::uint64_t>(m.unpacked_size - produced, kRarChunkBytes));
      const auto rest =
          std::span<const std::uint8_t>(input).subspan(input_pos, input_len - input_pos);
      auto step = decoder.decompress(rest, scratch.first(out));
      if (!step) return decode_error(step.error());
      input_pos += static_cast<std::size_t>(step->consumed);
      std::uint64_t got = step->produced;
      if (step->consumed == 0 && got == 0) {
        // No progress with input left over is a stall. Without input, the loop fetches more, and
        // only once the runs are used up is finish asked for output still held back.
        if (input_pos < input_len)
          return std::unexpected(Err::corrupt(std::string(rar_group_texts::kStalled)));
        if (!input_ended) continue;
        auto last = decoder.finish(scratch.first(out));
        if (!last) return decode_error(last.error());
        got = last->produced;
        if (got == 0) {
          // A wrong key can also show itself as a stream that ends too soon.
          if (unproven) return std::unexpected(password_required());
          return std::unexpected(Err::corrupt(std::string(rar_group_texts::kEndedEarly)));
        }
      }
      const auto bytes =
          std::span<const std::uint8_t>(scratch).first(static_cast<std::size_t>(got));
      if (pass.keep) pass.output.insert(pass.output.end(), bytes.begin(), bytes.end());
      if (pass.state) pass.state->update(bytes);
      produced += got;
      // Counts unpacked bytes, including those of members that are not kept.
      walk.progress.bytes_read.fetch_add(got, std::memory_order_relaxed);
    }

    bool checksum_ok = true;
    if (pass.state) {
      checksum_ok = pass.state->matches();
      // A match verifies the password for the rest of the walk. A mismatch means a wrong password
      // only while none is verified; after that, the member is just stored as damaged and decoding
      // goes on.
      if (m.crypt && !pass.checksum.empty()) {
        if (!checksum_ok && !walk.password_verified) return std::unexpected(password_required());
        if (checksum_ok) walk.password_verified = true;
      }
    }
    store_group_member(m, pass.keep, checksum_ok, std::move(pass.output), map);
  }
  return {};
}

}  // namespace rk::archive
