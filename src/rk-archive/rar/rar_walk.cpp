#include "rk-archive/rar/rar_walk.h"

#include <algorithm>
#include <cstring>

#include "rk-archive/rar/rar_packed_readers.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

void join_rar_group(std::vector<RarGroup>& groups, RarMember member) {
  if (member.solid && !groups.empty()) {
    groups.back().push_back(std::move(member));
  } else {
    groups.emplace_back().push_back(std::move(member));
  }
}

std::expected<std::size_t, IoError> RarWalk::read_at(std::uint64_t offset,
                                                     std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  // Larger reads than the cache go straight to the file.
  if (out.size() >= kCacheBytes) return read_full_at(file, offset, out);
  const std::uint64_t cache_end = cache_offset_ + cache_.size();
  if (offset < cache_offset_ || offset + out.size() > cache_end) {
    // Refill from offset; a short cache means the file ends inside it. Small archives get a
    // cache of their own size.
    cache_.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(kCacheBytes, std::max<std::uint64_t>(file_size, out.size()))));
    auto n = read_full_at(file, offset, cache_);
    if (!n) {
      cache_.clear();
      return std::unexpected(n.error());
    }
    cache_.resize(*n);
    cache_offset_ = offset;
  }
  const std::uint64_t start = offset - cache_offset_;
  if (start >= cache_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(out.size(), cache_.size() - start);
  std::memcpy(out.data(), cache_.data() + start, n);
  return n;
}

}  // namespace rk::archive
