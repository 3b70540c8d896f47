#pragma once
// RarSource: the ItemSource over a RAR 4 or RAR 5 archive. Item i is entries[order[i]]. Members
// decoded from solid groups during the open are held in memory (`read_shared` hands them out,
// `read` copies them); single members stay in the archive file and are decoded at each read, a
// head only as far as it goes (the keys of encrypted ones were derived during the open, so
// reading needs no password); members that cannot be provided answer their reason.
//
// Immutable after construction; any number of threads read at once, each read opening its own
// file handle and building its own decoder.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "rk-archive/rar/rar_entry.h"
#include "rk-archive/source_terms.h"
#include "rk-source/item_source.h"

namespace rk::archive {

struct RarListing {
  std::vector<RarEntry> entries;     // ascending name order
  std::vector<std::uint64_t> order;  // item index -> entry index, ascending
  // Image and video members left out because they are larger than max_entry_bytes.
  std::uint64_t left_out_for_size = 0;
};

class RarSource final : public ItemSource {
 public:
  RarSource(std::filesystem::path archive_path, RarListing listing)
      : archive_path_(std::move(archive_path)), listing_(std::move(listing)) {}
  ~RarSource() override;

  std::uint64_t len() const override { return listing_.order.size(); }
  std::string_view item_name(std::uint64_t index) const override;
  std::optional<std::filesystem::path> archive_path() const override { return archive_path_; }
  std::expected<Bytes, IoError> read(std::uint64_t index) const override;
  std::expected<SharedBytes, IoError> read_shared(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_head(std::uint64_t index, std::uint64_t max) const override;
  std::optional<std::uint64_t> item_size(std::uint64_t index) const override;

  const RarListing& listing() const { return listing_; }

 private:
  std::filesystem::path archive_path_;
  RarListing listing_;
};

}  // namespace rk::archive
