#pragma once
// The buffers of archive members. A member about to be filled whole (a 7z member, a compressed
// tar body, a RAR member, a zip or tar member read for an item) is reserved once at its size and
// backed by huge pages where the system offers them: on a virtual machine the first touch of a
// gigabyte in small pages costs seconds. Members a source holds in memory are shared buffers:
// `read_shared` hands them out, `read` and `read_head` copy them. Any thread.

#include <cstdint>
#include <expected>

#include "rk-archive/source_terms.h"

namespace rk::archive {

// Reserves exactly `size` bytes in the empty `bytes`, asking for huge pages; false when the
// memory cannot be had.
bool reserve_member_bytes(Bytes& bytes, std::uint64_t size);

// A copy of the first min(max, size) held bytes; no memory: OutOfMemory "archive entry too large
// to allocate".
std::expected<Bytes, IoError> copy_of_held(const Bytes& held, std::uint64_t max);

// Bytes moved into a shared, immutable buffer (no copy).
inline SharedBytes share_bytes(Bytes bytes) {
  return std::make_shared<const Bytes>(std::move(bytes));
}

}  // namespace rk::archive
