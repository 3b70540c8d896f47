#pragma once
// The block chain of a RAR 4 archive (versions 1.5 to 4.x, "Rar!" 1A 07 00): headers checked
// by the low 16 bits of their CRC-32, file headers turned into RarMembers (RAR 4 form) and
// grouped into solid groups. A block that cannot be completed ends the chain quietly. An archive
// whose headers are encrypted (main-header flag 0x0080) is Unsupported: RAR 4 encryption is not
// read, so no password would open it.
//
// Runs on the thread of the open.

#include <expected>
#include <string_view>
#include <vector>

#include "rk-archive/rar/rar_walk.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"

namespace rk::archive {

namespace rar4_texts {
inline constexpr std::string_view kNotRar4 = "not a RAR4 archive";
inline constexpr std::string_view kHeaderTooSmall = "RAR4 header too small";
inline constexpr std::string_view kHeaderChecksum = "RAR4 header checksum mismatch";
inline constexpr std::string_view kLongHeaderTooSmall = "RAR4 long header too small";
inline constexpr std::string_view kBlockOverruns = "RAR4 block overruns the file";
inline constexpr std::string_view kChainStalls = "RAR4 block chain does not advance";
}  // namespace rar4_texts

std::expected<std::vector<RarGroup>, ArchiveReadError> walk_rar4_chain(RarWalk& walk);

}  // namespace rk::archive
