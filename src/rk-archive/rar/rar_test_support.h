#pragma once
// Test support shared by the RAR tests: listing a file with every member wanted, and a source
// whose items are all of a listing's entries.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "rk-archive/rar/rar_archive.h"
#include "rk-archive/rar/rar_source.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/test_tree.h"

namespace rk::archive::testing {

using rk::source::testing::TestTree;

inline bool every_name(std::string_view) { return true; }

struct ListOptions {
  std::optional<std::string_view> password{};
  std::uint64_t budget = std::uint64_t{1} << 32;
  ArchiveLimits limits{};
  RarNameFilter filter = every_name;
  ArchiveProgress* progress = nullptr;
};

inline std::expected<RarListing, ArchiveReadError> list_rar(const std::filesystem::path& path,
                                                            const ListOptions& options = {}) {
  auto file = rk::platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(ArchiveReadError::from_io(file.error()));
  ArchiveProgress own;
  ArchiveProgress& progress = options.progress ? *options.progress : own;
  return read_rar(*file, *file->size(), options.filter, progress, options.budget, options.password,
                  options.limits);
}

// Every entry as an item.
inline RarSource all_entries(const std::filesystem::path& path, RarListing listing) {
  listing.order.clear();
  for (std::uint64_t i = 0; i < listing.entries.size(); ++i) listing.order.push_back(i);
  return RarSource(path, std::move(listing));
}

}  // namespace rk::archive::testing
