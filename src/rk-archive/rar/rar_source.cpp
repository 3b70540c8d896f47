/*
 * Maps an item index through the listing's order to an entry and answers according to where that
 * entry's bytes are: held ones are copied or shared, on-disk ones go to the member reader,
 * unavailable ones become an Unsupported error with their reason. Each lookup tests the index
 * against len() first, because the vectors are then indexed unchecked. The listing is only read
 * until the destructor wipes the keys in it.
 */
#include "rk-archive/rar/rar_source.h"

#include "rk-archive/member_bytes.h"
#include "rk-archive/rar/rar_member_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

RarSource::~RarSource() {
  // The member keys let anyone holding the file read it; they go with the source.
  for (RarEntry& entry : listing_.entries) {
    if (auto* disk = std::get_if<RarOnDisk>(&entry.data)) {
      wipe_bytes(disk->key.data(), disk->key.size());
      wipe_bytes(disk->iv.data(), disk->iv.size());
    }
    // The MAC key sits beside the data variant, not in it, so it is wiped whichever alternative
    // the entry holds.
    if (entry.checksum.mac_key)
      wipe_bytes(entry.checksum.mac_key->data(), entry.checksum.mac_key->size());
  }
}

std::string_view RarSource::item_name(std::uint64_t index) const {
  if (index >= len()) return {};
  return listing_.entries[listing_.order[index]].name;
}

std::optional<std::uint64_t> RarSource::item_size(std::uint64_t index) const {
  if (index >= len()) return std::nullopt;
  return listing_.entries[listing_.order[index]].size;
}

std::expected<Bytes, IoError> RarSource::read(std::uint64_t index) const {
  if (index >= len()) return std::unexpected(index_out_of_range());
  const RarEntry& entry = listing_.entries[listing_.order[index]];
  if (const auto* held = std::get_if<RarInMemory>(&entry.data))
    return copy_of_held(*held->bytes, held->bytes->size());
  if (const auto* missing = std::get_if<RarUnavailable>(&entry.data))
    return std::unexpected(IoError(IoErrorKind::Unsupported, std::string(missing->reason)));
  // With the other two cases returned above, std::get finds RarOnDisk; a further alternative in
  // the variant would make it throw.
  return read_rar_member(archive_path_, std::get<RarOnDisk>(entry.data), entry.size,
                         entry.checksum);
}

std::expected<SharedBytes, IoError> RarSource::read_shared(std::uint64_t index) const {
  if (index >= len()) return std::unexpected(index_out_of_range());
  const RarEntry& entry = listing_.entries[listing_.order[index]];
  // Held bytes are handed out without a copy; other entries go through read(), which also supplies
  // the error of an unavailable one.
  if (const auto* held = std::get_if<RarInMemory>(&entry.data)) return held->bytes;
  auto bytes = read(index);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return share_bytes(std::move(*bytes));
}

std::expected<Bytes, IoError> RarSource::read_head(std::uint64_t index, std::uint64_t max) const {
  if (index >= len()) return std::unexpected(index_out_of_range());
  const RarEntry& entry = listing_.entries[listing_.order[index]];
  if (const auto* held = std::get_if<RarInMemory>(&entry.data))
    return copy_of_held(*held->bytes, max);
  if (const auto* missing = std::get_if<RarUnavailable>(&entry.data))
    return std::unexpected(IoError(IoErrorKind::Unsupported, std::string(missing->reason)));
  // The checksum is not passed on: it covers the whole member, and a head may stop before the end.
  return read_rar_member_head(archive_path_, std::get<RarOnDisk>(entry.data), entry.size, max);
}

}  // namespace rk::archive
