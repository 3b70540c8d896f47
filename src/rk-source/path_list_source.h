#pragma once
// PathListSource: files on disk given as a list of paths (a folder listing or scan, files the
// user opened, a list rebuilt after a deletion). Every item is read from the file system at each
// request; the source keeps no file open.

#include <filesystem>
#include <memory>
#include <vector>

#include "rk-source/item_source.h"

namespace rk::source {

class PathListSource final : public ItemSource {
 public:
  // Keeps the paths in the given order. Touches the disk only for paths with an archive
  // extension (one metadata query each, for item_size).
  explicit PathListSource(std::vector<std::filesystem::path> paths);

  std::uint64_t len() const override { return paths_.size(); }
  std::string_view item_name(std::uint64_t index) const override;
  std::optional<std::filesystem::path> item_path(std::uint64_t index) const override;
  // The whole file. A file larger than the member limit (kMaxEntryBytes) is refused before any
  // allocation with OutOfMemory "archive entry too large to allocate".
  std::expected<Bytes, IoError> read(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_head(std::uint64_t index, std::uint64_t max) const override;
  std::optional<std::uint64_t> item_size(std::uint64_t index) const override;
  // The bare names of the regular files (not links) of the item's folder whose names are valid
  // UTF-8, in the file system's order (the item itself among them).
  std::vector<std::string> sidecar_names(std::uint64_t index) const override;
  // Reads a bare-named file from the item's folder: one plain component, not "." or "..", and
  // without '/' or '\'.
  std::expected<Bytes, IoError> read_sidecar(std::uint64_t index,
                                             std::string_view name) const override;

  const std::vector<std::filesystem::path>& paths() const { return paths_; }

 private:
  std::vector<std::filesystem::path> paths_;
  std::vector<std::string> names_;
  std::vector<std::optional<std::uint64_t>> sizes_;
};

std::shared_ptr<PathListSource> path_list_source(std::vector<std::filesystem::path> paths);

// Whether name is a single plain file name (the sidecar rule).
bool is_bare_file_name(std::string_view name);

}  // namespace rk::source
