#pragma once
// The block chain of a RAR 5 archive ("Rar!" 1A 07 01 00): headers checked by their CRC-32,
// encrypted headers decrypted with the header key, file headers turned into RarMembers and
// grouped into solid groups in archive order. A block that cannot be completed ends the chain
// quietly; the members found so far are used.
//
// Runs on the thread of the open.

#include <expected>
#include <vector>

#include "rk-archive/rar/rar_walk.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"

namespace rk::archive {

namespace rar5_texts {
inline constexpr std::string_view kHeaderTooLarge = "RAR header too large";
inline constexpr std::string_view kHeaderChecksum = "RAR header checksum mismatch";
inline constexpr std::string_view kEncryptedHeaderUnreadable = "RAR encrypted header unreadable";
inline constexpr std::string_view kExtraAreaOverruns = "RAR extra area overruns header";
inline constexpr std::string_view kDuplicateCrypt = "duplicate RAR crypt header";
inline constexpr std::string_view kBlockOverruns = "RAR block overruns the file";
inline constexpr std::string_view kChainStalls = "RAR block chain does not advance";
}  // namespace rar5_texts

inline constexpr std::uint64_t kMaxRar5HeaderBytes = 1'048'576;

std::expected<std::vector<RarGroup>, ArchiveReadError> walk_rar5_chain(RarWalk& walk);

}  // namespace rk::archive
