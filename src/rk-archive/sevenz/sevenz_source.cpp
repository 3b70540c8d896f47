/*
 * Serves reads by index from member bytes already in memory. The copying methods share one helper
 * and differ only in the length they pass, while the shared read returns the held pointer. An
 * index past the end is refused before any entry is touched.
 */
#include "rk-archive/sevenz/sevenz_source.h"

#include <algorithm>

#include "rk-archive/member_bytes.h"

namespace rk::archive {

std::expected<Bytes, IoError> SevenZSource::read(std::uint64_t index) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  return copy_of_held(*entries_[index].bytes, entries_[index].bytes->size());
}

std::expected<SharedBytes, IoError> SevenZSource::read_shared(std::uint64_t index) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  return entries_[index].bytes;
}

std::expected<Bytes, IoError> SevenZSource::read_head(std::uint64_t index,
                                                      std::uint64_t max) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  return copy_of_held(*entries_[index].bytes, max);
}

}  // namespace rk::archive
