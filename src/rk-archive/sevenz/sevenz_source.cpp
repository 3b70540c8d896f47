#include "rk-archive/sevenz/sevenz_source.h"

#include <algorithm>

#include "rk-archive/source_terms.h"

namespace rk::archive {

namespace {

std::expected<Bytes, IoError> copy_of(const Bytes& bytes, std::size_t n) {
  try {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        IoError(IoErrorKind::OutOfMemory, std::string(source_texts::kEntryTooLargeToAllocate)));
  }
}

}  // namespace

std::expected<Bytes, IoError> SevenZSource::read(std::uint64_t index) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  return copy_of(entries_[index].bytes, entries_[index].bytes.size());
}

std::expected<Bytes, IoError> SevenZSource::read_head(std::uint64_t index,
                                                      std::uint64_t max) const {
  if (index >= entries_.size()) return std::unexpected(index_out_of_range());
  const Bytes& bytes = entries_[index].bytes;
  return copy_of(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(max, bytes.size())));
}

}  // namespace rk::archive
