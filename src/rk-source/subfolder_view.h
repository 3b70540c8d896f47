#pragma once
// SubfolderView: the items of an archive's source that lie below one folder of the archive. It
// owns only the kept indices and forwards every request to the whole archive's source, so its
// thread safety is that of the inner source.

#include <memory>
#include <string_view>
#include <vector>

#include "rk-source/item_source.h"

namespace rk::source {

class SubfolderView final : public ItemSource {
 public:
  // prefix: the folder's path inside the archive without a trailing '/'; empty keeps every item.
  SubfolderView(SourceHandle inner, std::string_view prefix);

  std::uint64_t len() const override { return indices_.size(); }
  std::string_view item_name(std::uint64_t index) const override;
  std::optional<std::filesystem::path> item_path(std::uint64_t index) const override;
  std::optional<std::filesystem::path> archive_path() const override;
  std::expected<Bytes, IoError> read(std::uint64_t index) const override;
  std::expected<SharedBytes, IoError> read_shared(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_head(std::uint64_t index, std::uint64_t max) const override;
  bool is_ready() const override { return inner_->is_ready(); }
  std::optional<std::uint64_t> item_size(std::uint64_t index) const override;
  std::vector<std::string> sidecar_names(std::uint64_t index) const override;
  std::expected<Bytes, IoError> read_sidecar(std::uint64_t index,
                                             std::string_view name) const override;

  const SourceHandle& inner() const { return inner_; }

 private:
  std::vector<std::uint64_t> indices_;
  SourceHandle inner_;
};

std::shared_ptr<SubfolderView> subfolder_view(SourceHandle inner, std::string_view prefix);

}  // namespace rk::source
