/*
 * Turns a failed allocation of a member buffer into a plain result, false or OutOfMemory, so that
 * callers see no exception.
 */
#include "rk-archive/member_bytes.h"

#include <algorithm>
#include <new>

#include "rk-platform/page_memory.h"

namespace rk::archive {

bool reserve_member_bytes(Bytes& bytes, std::uint64_t size) {
  try {
    bytes.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // The advice has to come before the first write, since touching the memory is what brings in its
  // pages.
  rk::platform::advise_huge_pages(bytes.data(), bytes.capacity());
  return true;
}

std::expected<Bytes, IoError> copy_of_held(const Bytes& held, std::uint64_t max) {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, held.size()));
  Bytes copy;
  if (!reserve_member_bytes(copy, n)) {
    return std::unexpected(
        IoError(IoErrorKind::OutOfMemory, std::string(source_texts::kEntryTooLargeToAllocate)));
  }
  copy.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
  return copy;
}

}  // namespace rk::archive
