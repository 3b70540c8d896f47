#pragma once
// TarSource: the ItemSource over a tar archive, plain or compressed.
//
// - Plain tar: the listing keeps every readable regular member (so that sidecars can be found)
//   with its size and data offset; `order` names the image and video members. Each read opens
//   the file, seeks and reads exactly that member.
// - Compressed tar (gz, bz2, zst, xz): the listing decompressed the archive once and kept the
//   wanted members' bytes; `read_shared` hands them out, `read` copies them. No sidecars.
// Heads are read alone: a plain-tar head is only its bytes in the file, a compressed one a copy
// of the start of the held body.
//
// Immutable after construction; any number of threads read at once (plain-tar reads open their
// own file handle, compressed-tar reads share or copy read-only bytes).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"
#include "rk-source/item_source.h"
#include "rk-source/opened_source.h"

namespace rk::archive {

struct TarEntry {
  std::string name;          // normalised member name, as text
  std::uint64_t size = 0;    // member size in bytes
  std::uint64_t offset = 0;  // data position in the archive file (plain tar only)
  // Compressed tar: the archive ends inside this member's data; reading it answers
  // UnexpectedEof "this entry is cut off (the archive ends before its data)".
  bool cut_off = false;
};

// What a tar listing produces; it becomes the TarSource unchanged.
struct TarListing {
  std::filesystem::path archive_path;
  std::vector<TarEntry> entries;
  std::vector<std::uint64_t> order;                // item index -> entry index
  std::optional<std::vector<SharedBytes>> bodies;  // compressed tar: one body per entry
  // Image and video members left out because they are larger than max_entry_bytes.
  std::uint64_t left_out_for_size = 0;
  // The archive ends early (its stream, or a header, is cut short): the reader's words. The
  // members read before the cut are listed.
  std::optional<std::string> damage;
};

class TarSource final : public ItemSource {
 public:
  // The listing's invariants (order indexes entries; bodies, when present, cover them) are the
  // builder's promise.
  explicit TarSource(TarListing listing) : listing_(std::move(listing)) {}

  std::uint64_t len() const override { return listing_.order.size(); }
  std::string_view item_name(std::uint64_t index) const override;
  std::optional<std::filesystem::path> archive_path() const override {
    return listing_.archive_path;
  }
  std::expected<Bytes, IoError> read(std::uint64_t index) const override;
  std::expected<SharedBytes, IoError> read_shared(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_head(std::uint64_t index, std::uint64_t max) const override;
  std::optional<std::uint64_t> item_size(std::uint64_t index) const override;
  // Plain tar: every entry in the item's folder, in entry order. Compressed: none.
  std::vector<std::string> sidecar_names(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_sidecar(std::uint64_t index,
                                             std::string_view name) const override;

  const TarListing& listing() const { return listing_; }

 private:
  const TarEntry& item_entry(std::uint64_t index) const {
    return listing_.entries[listing_.order[index]];
  }

  TarListing listing_;
};

// The bytes of one plain-tar member: size bytes at offset. Larger than 1 GiB: InvalidData
// "archive entry too large"; no memory: OutOfMemory "archive entry too large to allocate";
// fewer bytes in the file: UnexpectedEof "archive entry truncated".
std::expected<Bytes, IoError> read_entry_at(const std::filesystem::path& archive,
                                            std::uint64_t size, std::uint64_t offset);

// The OpenedSource of a finished listing (the archive as folder, first item first, the damage
// carried over); Empty when no member became an item.
std::expected<OpenedSource, ArchiveError> build_tar_source(TarListing listing);

}  // namespace rk::archive
