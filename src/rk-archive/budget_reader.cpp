/*
 * Passes reads on to an inner reader while charging them to a shared budget and a lifetime cap.
 * The budget is checked before the inner read and the cap after it, so a read past the cap has
 * already filled the buffer and moved the source.
 */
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
  // The minimum is taken in 64 bits before narrowing. As n cannot exceed want, the subtraction
  // below does not wrap unless the owner stores a smaller allowance meanwhile.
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

std::expected<void, IoError> BudgetReader::seek(std::uint64_t position) {
  if (!seekable_) return std::unexpected(unsupported_seek());
  return seekable_->seek(position);
}

std::expected<std::uint64_t, IoError> BudgetReader::length() {
  if (!seekable_) return std::unexpected(unsupported_seek());
  return seekable_->length();
}

}  // namespace rk::archive
