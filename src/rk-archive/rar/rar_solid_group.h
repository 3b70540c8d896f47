#pragma once
// Decoding the solid groups of two or more members during the open: a later member of a solid
// group can only be decoded after every member before it, and the source serves items in any
// order, so the whole group is decoded once here. The wanted members are kept in memory within
// the RAM budget after their checksum test; the rest are decoded and thrown away.
//
// decode_solid_group drives one Rar5Decoder over the group's data runs; decode_rar4_group
// resumes one Rar3Decoder member by member. Both store one entry per member with a safe name,
// or fail the open. Run on the thread of the open; they read the cancel flag before every
// decoding step and add every produced byte to the progress.

#include <expected>
#include <string_view>
#include <vector>

#include "rk-archive/rar/rar_entry.h"
#include "rk-archive/rar/rar_walk.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"

namespace rk::archive {

namespace rar_group_texts {
inline constexpr std::string_view kDecodeFailed = "RAR decode failed: ";
inline constexpr std::string_view kEndedEarly = "RAR solid stream ended before its declared size";
inline constexpr std::string_view kStalled = "RAR solid decode stalled";
inline constexpr std::string_view kRar4DecodeFailed = "RAR4 decode failed: ";
inline constexpr std::string_view kRar4EndedEarly =
    "RAR4 solid stream ended before its declared size";
inline constexpr std::string_view kRar4RunTruncated = "RAR4 data run truncated";
inline constexpr std::string_view kRar4ResumeFailed = "RAR4 solid resume failed";
}  // namespace rar_group_texts

// Whether a member's decoded bytes are kept: a safe name the filter wants, at most
// max_entry_bytes, and room in the RAM budget (counting the bytes of an entry of the same key
// that it will replace as free); TooLarge when the budget has no room.
std::expected<bool, ArchiveReadError> keep_group_member(const RarMember& member,
                                                        const RarWalk& walk,
                                                        const RarMemberMap& map);

// Stores the entry of a decoded member: InMemory when kept and its checksum matches.
void store_group_member(const RarMember& member, bool keep, bool checksum_ok, Bytes bytes,
                        RarMemberMap& map);

// Stores the reason for every member with a safe name in [first, members.end()).
void mark_group_members(std::vector<RarMember>::const_iterator first,
                        std::vector<RarMember>::const_iterator last, std::string_view reason,
                        RarMemberMap& map);

std::expected<void, ArchiveReadError> decode_solid_group(const std::vector<RarMember>& prefix,
                                                         RarWalk& walk, RarMemberMap& map);

std::expected<void, ArchiveReadError> decode_rar4_group(const std::vector<RarMember>& prefix,
                                                        RarWalk& walk, RarMemberMap& map);

}  // namespace rk::archive
