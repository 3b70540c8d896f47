#pragma once
// The members of a RAR archive as the RAR source keeps them (RarEntry: a name, a size, a
// checksum and where its bytes come from), and the name-ordered member map the listing fills.
//
// The member map is keyed by the member's item name (its stored name as text, normalised):
// entries sort by name, and a later member whose name reads the same replaces the earlier one,
// whatever bytes the archive stored (legacy code pages, "\" and "/").
//
// Plain values; the listing builds them on its thread, the source shares them read-only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "rk-archive/rar/rar_checksum.h"
#include "rk-archive/rar/rar_crypto.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_limits.h"
#include "rk-source/item_source.h"

namespace rk::archive {

// Why a member cannot be read; reading it answers Unsupported with the text.
namespace rar_unavailable {
inline constexpr std::string_view kCutOff = source_texts::kEntryCutOff;
inline constexpr std::string_view kStoredInSolid =
    "this entry is stored inside a solid group, which cannot be unpacked reliably";
inline constexpr std::string_view kUnsupportedFeature =
    "this entry (or one before it in its solid group) uses a RAR feature that is not supported yet";
inline constexpr std::string_view kDamaged = kChecksumMismatchText;
inline constexpr std::string_view kRar4Encrypted =
    "this entry is password protected, and RAR4 encryption is not supported";
}  // namespace rar_unavailable

// The packed data lies in the archive file and is decoded at each read.
struct RarOnDisk {
  bool stored = false;
  bool rar3 = false;  // RAR 4 archive: RAR 2.9 data, Rar3Decoder
  bool encrypted = false;
  AesKey key{};
  AesIv iv{};
  std::uint64_t data_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t window = 0;  // RAR 5 dictionary window in bytes; 0 for RAR 4
};

// Decoded during the open; the checksum was already checked.
struct RarInMemory {
  SharedBytes bytes;  // never null
};

struct RarUnavailable {
  std::string_view reason;  // one of rar_unavailable
};

using RarData = std::variant<RarOnDisk, RarInMemory, RarUnavailable>;

struct RarRecord {
  RarChecksum checksum;  // compared at read time for OnDisk members
  RarData data;
  std::uint64_t size = 0;  // unpacked size, for every data state

  std::uint64_t held_bytes() const {
    const auto* held = std::get_if<RarInMemory>(&data);
    return held ? held->bytes->size() : 0;
  }
};

struct RarEntry {
  std::string name;
  RarChecksum checksum;
  RarData data;
  std::uint64_t size = 0;
};

struct RarMemberMap {
  std::map<std::string, RarRecord, std::less<>> members;
  std::uint64_t held_total = 0;  // bytes of the InMemory records
};

// Inserts or replaces the record under name, keeping held_total.
void insert_rar_entry(RarMemberMap& map, std::string name, RarRecord record);

// The entries in map order.
std::vector<RarEntry> collect_entries(RarMemberMap map);

// Whether a lower-cased extension names a supported image or a video container.
bool rar_name_filter(std::string_view ext);

using RarNameFilter = bool (*)(std::string_view ext);

// The ascending indices of the entries whose extension passes filter and whose size is at most
// max_entry_bytes; left_out_for_size counts those that pass the filter but not the size.
std::vector<std::uint64_t> build_item_order(const std::vector<RarEntry>& entries,
                                            RarNameFilter filter, const ArchiveLimits& limits,
                                            std::uint64_t& left_out_for_size);

}  // namespace rk::archive
