#pragma once
// BudgetReader: the reader through which every tar listing reads, placed round the archive file
// (plain tar) or round the decompressor (compressed tar). It enforces two sanity limits:
//
// - a shared byte budget that the listing renews before each member header (512 KiB) and lifts
//   while member data is copied. A read with the budget at 0 fails with "archive metadata
//   exceeds sanity limits"; reads are clipped to what is left. All ones means unlimited and is
//   never counted down. Renewed, never refunded byte by byte.
// - a cap on every byte the reader delivers in its life (64 GiB for the listings): passing it
//   fails with "the archive expands past the sanity limit".
//
// Seeking (file form only) charges nothing, so a plain-tar walk that seeks over member data
// spends its budget on headers alone.
//
// Thread safety: one thread reads. The budget counter is atomic because the listing (its owner)
// stores new allowances between reads; it is meant for one reader and its owner.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "rk-archive/seekable_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-source/item_source.h"

namespace rk::archive {

inline constexpr std::string_view kMetadataPastLimit = "archive metadata exceeds sanity limits";
// What a tar listing allows one member header (with its long-name and extended records and the
// padding skipped to reach it).
inline constexpr std::uint64_t kHeaderBudgetBytes = 524'288;

using BudgetCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

inline BudgetCounter make_budget_counter(std::uint64_t allowance) {
  return std::make_shared<std::atomic<std::uint64_t>>(allowance);
}

class BudgetReader final : public SeekableReader {
 public:
  // Stream form: reading only; seek answers Unsupported.
  BudgetReader(ByteReader& inner, BudgetCounter budget, std::uint64_t cap)
      : inner_(inner), budget_(std::move(budget)), cap_(cap) {}
  // File form: seeking passes straight to the inner reader.
  BudgetReader(SeekableReader& inner, BudgetCounter budget, std::uint64_t cap)
      : inner_(inner), seekable_(&inner), budget_(std::move(budget)), cap_(cap) {}

  // One read under the rule above; 0 is the end of the data and never an error here.
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;

  std::expected<void, IoError> seek(std::uint64_t position) override;
  std::uint64_t position() const override { return seekable_ ? seekable_->position() : 0; }
  std::expected<std::uint64_t, IoError> length() override;

  // The bytes delivered so far (saturating).
  std::uint64_t produced() const { return produced_; }

 private:
  ByteReader& inner_;
  SeekableReader* seekable_ = nullptr;
  BudgetCounter budget_;
  std::uint64_t produced_ = 0;
  std::uint64_t cap_;
};

}  // namespace rk::archive
