#pragma once
// ZipSource: the ItemSource over a ZIP archive (also cbz). It keeps only the list of wanted
// members; their bytes stay compressed in the archive and are decompressed on demand, by
// whichever thread asks, through a pool of opened ZipArchive views.
//
// Thread safety: any number of threads read at once. pool_mutex_ guards pool_ only, and is held
// only while a view is taken off or pushed back; opening a view, decryption and decompression
// run without it. Two reads never share a view. Everything else is read-only after
// construction. The stored password is wiped when the source is destroyed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_archive.h"
#include "rk-source/item_source.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

struct ZipEntry {
  std::string name;         // normalised member name
  std::uint64_t index = 0;  // position in the central directory
  std::uint64_t size = 0;   // uncompressed size from the central directory
  bool encrypted = false;
};

// A non-folder member as the archive names it (not normalised): the sidecar candidates.
struct ZipStoredName {
  std::string name;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
};

class ZipSource final : public ItemSource {
 public:
  // directory: the central directory as our walk read it, which every view shares;
  // left_out_for_size: wanted members that were not listed for their size.
  ZipSource(std::filesystem::path archive_path, std::vector<ZipEntry> entries,
            std::vector<ZipStoredName> stored_names, std::optional<SecureString> password,
            std::shared_ptr<const ZipCentralDirectory> directory,
            std::unique_ptr<ZipArchive> first_view, std::uint64_t left_out_for_size = 0);

  std::uint64_t len() const override { return entries_.size(); }
  std::string_view item_name(std::uint64_t index) const override;
  std::optional<std::filesystem::path> archive_path() const override { return archive_path_; }
  // The whole member, read to its end so that its CRC is checked. Fewer bytes than the central
  // directory records: UnexpectedEof "archive entry truncated".
  std::expected<Bytes, IoError> read(std::uint64_t index) const override;
  // Decompresses only the first min(max, size) bytes.
  std::expected<Bytes, IoError> read_head(std::uint64_t index, std::uint64_t max) const override;
  std::optional<std::uint64_t> item_size(std::uint64_t index) const override;
  std::vector<std::string> sidecar_names(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_sidecar(std::uint64_t index,
                                             std::string_view name) const override;

  const std::vector<ZipEntry>& entries() const { return entries_; }
  std::uint64_t left_out_for_size() const { return left_out_for_size_; }
  // read, with libzip's error code kept (the password probe tells password problems apart).
  std::expected<Bytes, ZipFailure> read_entry(std::uint64_t index) const;
  // How many views the pool holds now.
  std::size_t pooled_views() const;

 private:
  std::expected<std::unique_ptr<ZipArchive>, ZipFailure> take_view() const;
  void return_view(std::unique_ptr<ZipArchive> view) const;
  std::expected<Bytes, ZipFailure> read_from(std::uint64_t archive_index, std::uint64_t size,
                                             std::optional<std::uint64_t> max) const;

  std::filesystem::path archive_path_;
  std::vector<ZipEntry> entries_;
  std::vector<ZipStoredName> stored_names_;
  std::optional<SecureString> password_;
  std::shared_ptr<const ZipCentralDirectory> directory_;
  std::uint64_t left_out_for_size_ = 0;
  mutable std::mutex pool_mutex_;
  mutable std::vector<std::unique_ptr<ZipArchive>> pool_;  // guarded by pool_mutex_
};

}  // namespace rk::archive
