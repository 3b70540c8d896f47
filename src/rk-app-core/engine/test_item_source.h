/*
 * Serves names, paths, sizes and bytes from a vector fixed at construction, so tests need no files
 * on disk. Every accessor checks the index itself and answers a bad one with an empty value or an
 * error. The two read methods also count their calls, which lets a test check how often the code
 * under test went to the source.
 */
#pragma once
// Test-only: an ItemSource over items held in memory, with optional file paths, reads that can
// be made to fail, and counters of the reads it served.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rk-source/item_source.h"

namespace rk::app::testing {

struct TestItem {
  std::string name;
  rk::source::Bytes bytes;
  std::optional<std::filesystem::path> path;
  // Makes both read methods fail for this item; its name, path and size are still reported.
  bool fail_reads = false;
};

class TestItemSource final : public rk::source::ItemSource {
 public:
  explicit TestItemSource(std::vector<TestItem> items) : items_(std::move(items)) {}

  std::uint64_t len() const override { return items_.size(); }
  std::string_view item_name(std::uint64_t index) const override {
    // The view points into the stored item, so it is valid only as long as this source lives.
    return index < items_.size() ? std::string_view(items_[index].name) : std::string_view();
  }
  std::optional<std::filesystem::path> item_path(std::uint64_t index) const override {
    return index < items_.size() ? items_[index].path : std::nullopt;
  }
  std::expected<rk::source::Bytes, rk::source::IoError> read(std::uint64_t index) const override {
    // Counted before the checks, so failed and out-of-range reads are included.
    ++whole_reads;
    if (index >= items_.size()) return std::unexpected(rk::source::index_out_of_range());
    if (items_[index].fail_reads) return std::unexpected(failure());
    return items_[index].bytes;
  }
  std::expected<rk::source::Bytes, rk::source::IoError> read_head(
      std::uint64_t index, std::uint64_t max) const override {
    ++head_reads;
    if (index >= items_.size()) return std::unexpected(rk::source::index_out_of_range());
    if (items_[index].fail_reads) return std::unexpected(failure());
    const auto& b = items_[index].bytes;
    // Clamped to the item's size: asking for 10 bytes of a 4-byte item gives 4, without an error.
    return rk::source::Bytes(b.begin(), b.begin() + std::min<std::uint64_t>(max, b.size()));
  }
  std::optional<std::uint64_t> item_size(std::uint64_t index) const override {
    if (index >= items_.size()) return std::nullopt;
    return items_[index].bytes.size();
  }

  static rk::source::IoError failure() {
    return rk::source::IoError(rk::source::IoErrorKind::PermissionDenied, "disk on fire");
  }

  // Mutable because the reads are const, and atomic so that reads from several threads are counted
  // correctly. Atomics also make the source neither copyable nor movable.
  mutable std::atomic<int> whole_reads{0};
  mutable std::atomic<int> head_reads{0};

 private:
  std::vector<TestItem> items_;
};

}  // namespace rk::app::testing
