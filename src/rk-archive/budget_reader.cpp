#include "rk-archive/budget_reader.h"

#include <algorithm>

#include "rk-archive/archive_ram_budget.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_limits.h"

namespace rk::archive {

namespace {

IoError unsupported_seek() { return IoError(IoErrorKind::Unsupported, "this reader cannot seek"); }

}  // namespace

std::expected<std::size_t, IoError> BudgetReader::read(std::span<std::uint8_t> buffer) {
  const std::uint64_t budget = budget_->load(std::memory_order_relaxed);
  if (budget == 0) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, std::string(kMetadataPastLimit)));
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), budget));
  auto got = inner_.read(buffer.first(want));
  if (!got) return std::unexpected(got.error());
  const std::size_t n = *got;
  if (budget != kUnlimitedBytes) budget_->fetch_sub(n, std::memory_order_relaxed);
  if (__builtin_add_overflow(produced_, n, &produced_)) produced_ = kUnlimitedBytes;
  if (produced_ > cap_) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, std::string(kExpandsPastLimit)));
  }
  return n;
}

std::expected<std::size_t, IoError> BudgetReader::probe_read(Bytes& out) {
  std::uint8_t probe[32];
  for (;;) {
    auto got = read(probe);
    if (!got) {
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    out.insert(out.end(), probe, probe + *got);
    return *got;
  }
}

std::expected<std::size_t, IoError> BudgetReader::read_to_end(Bytes& out) {
  const std::size_t start_len = out.size();
  const std::size_t start_cap = out.capacity();
  std::size_t window = 8192;
  if (out.capacity() - out.size() < 32) {
    auto got = probe_read(out);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return 0;
  }
  for (;;) {
    if (out.size() == out.capacity()) {
      if (out.capacity() == start_cap) {
        auto got = probe_read(out);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        continue;
      }
      try {
        out.reserve(std::max(out.capacity() * 2, out.capacity() + 32));
      } catch (const std::bad_alloc&) {
        return std::unexpected(
            IoError(IoErrorKind::OutOfMemory, "memory allocation failed while reading"));
      }
    }
    const std::size_t free_space = out.capacity() - out.size();
    const std::size_t offer = std::min(free_space, window);
    const std::size_t old_len = out.size();
    out.resize(old_len + offer);
    auto got = read(std::span(out.data() + old_len, offer));
    if (!got) {
      out.resize(old_len);
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    out.resize(old_len + *got);
    if (*got == 0) break;
    if (*got == offer && free_space >= window && window <= SIZE_MAX / 2) window *= 2;
  }
  return out.size() - start_len;
}

std::expected<void, IoError> BudgetReader::seek(std::uint64_t position) {
  if (!seekable_) return std::unexpected(unsupported_seek());
  return seekable_->seek(position);
}

std::expected<std::uint64_t, IoError> BudgetReader::length() {
  if (!seekable_) return std::unexpected(unsupported_seek());
  return seekable_->length();
}

}  // namespace rk::archive
