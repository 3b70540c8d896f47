/*
 * Fills the name-keyed member map, flattens it into entries and picks the entries a source offers,
 * by extension and size.
 */
#include "rk-archive/rar/rar_entry.h"

#include "rk-archive/source_terms.h"
#include "rk-decode/supported_extensions.h"
#include "rk-source/entry_names.h"
#include "rk-source/media_kind.h"

namespace rk::archive {

void insert_rar_entry(RarMemberMap& map, std::string name, RarRecord record) {
  const std::uint64_t added = record.held_bytes();
  // The new size is added before the replaced one is taken off: with 100 held, replacing 30 bytes
  // by 50 gives 150, then 120. Both steps stop at the ends of the range instead of wrapping.
  map.held_total = map.held_total > ~added ? ~std::uint64_t{0} : map.held_total + added;
  auto [it, inserted] = map.members.try_emplace(std::move(name));
  if (!inserted) {
    const std::uint64_t removed = it->second.held_bytes();
    map.held_total = map.held_total < removed ? 0 : map.held_total - removed;
  }
  it->second = std::move(record);
}

std::vector<RarEntry> collect_entries(RarMemberMap map) {
  std::vector<RarEntry> entries;
  entries.reserve(map.members.size());
  // Checksum and data are moved out, but the name is a const map key and is copied.
  for (auto& [name, record] : map.members)
    entries.push_back({name, std::move(record.checksum), std::move(record.data), record.size});
  return entries;
}

bool rar_name_filter(std::string_view ext) {
  return rk::decode::is_supported_image_extension(ext) || media_kind_from_ext(ext).has_value();
}

std::vector<std::uint64_t> build_item_order(const std::vector<RarEntry>& entries,
                                            RarNameFilter filter, const ArchiveLimits& limits,
                                            std::uint64_t& left_out_for_size) {
  std::vector<std::uint64_t> order;
  left_out_for_size = 0;
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    const RarEntry& entry = entries[i];
    // Entries that fail the filter are skipped before the size test, so they never count as left
    // out for size.
    if (!filter(entry_extension(entry.name))) continue;
    if (entry.size <= limits.max_entry_bytes) {
      order.push_back(i);
    } else {
      ++left_out_for_size;
    }
  }
  return order;
}

}  // namespace rk::archive
