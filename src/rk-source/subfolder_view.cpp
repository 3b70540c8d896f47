/*
 * Presents a chosen part of another source under its own dense indexes. The constructor scans the
 * inner source's names once and stores the inner index of each kept item in ascending order; the
 * item methods then check the view's index, translate it through indices_ and forward the call.
 * Names come back in full, with the folder still in front.
 */
#include "rk-source/subfolder_view.h"

namespace rk::source {

SubfolderView::SubfolderView(SourceHandle inner, std::string_view prefix)
    : inner_(std::move(inner)) {
  const std::uint64_t n = inner_->len();
  // Reserves only when the final count is known, which is when everything is kept.
  indices_.reserve(prefix.empty() ? n : 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string_view name = inner_->item_name(i);
    // The size test comes first so that name[prefix.size()] is in range. With prefix "comics",
    // "comics/a.jpg" has '/' at 6 and is kept; a member named just "comics" is not.
    if (prefix.empty() ||
        (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '/')) {
      indices_.push_back(i);
    }
  }
}

std::string_view SubfolderView::item_name(std::uint64_t index) const {
  return index < indices_.size() ? inner_->item_name(indices_[index]) : std::string_view{};
}

std::optional<std::filesystem::path> SubfolderView::item_path(std::uint64_t index) const {
  return index < indices_.size() ? inner_->item_path(indices_[index]) : std::nullopt;
}

std::optional<std::filesystem::path> SubfolderView::archive_path() const {
  return inner_->archive_path();
}

std::expected<Bytes, IoError> SubfolderView::read(std::uint64_t index) const {
  // Checked here because an index past the view's end may still be a valid one in the inner source
  // and would read an item outside the folder.
  if (index >= indices_.size()) return std::unexpected(index_out_of_range());
  return inner_->read(indices_[index]);
}

std::expected<SharedBytes, IoError> SubfolderView::read_shared(std::uint64_t index) const {
  if (index >= indices_.size()) return std::unexpected(index_out_of_range());
  return inner_->read_shared(indices_[index]);
}

std::expected<Bytes, IoError> SubfolderView::read_head(std::uint64_t index,
                                                       std::uint64_t max) const {
  if (index >= indices_.size()) return std::unexpected(index_out_of_range());
  return inner_->read_head(indices_[index], max);
}

std::optional<std::uint64_t> SubfolderView::item_size(std::uint64_t index) const {
  return index < indices_.size() ? inner_->item_size(indices_[index]) : std::nullopt;
}

std::vector<std::string> SubfolderView::sidecar_names(std::uint64_t index) const {
  if (index >= indices_.size()) return {};
  return inner_->sidecar_names(indices_[index]);
}

std::expected<Bytes, IoError> SubfolderView::read_sidecar(std::uint64_t index,
                                                          std::string_view name) const {
  if (index >= indices_.size()) return std::unexpected(index_out_of_range());
  return inner_->read_sidecar(indices_[index], name);
}

std::shared_ptr<SubfolderView> subfolder_view(SourceHandle inner, std::string_view prefix) {
  // The prefix is used only while the constructor runs, so its storage may go away afterwards.
  return std::make_shared<SubfolderView>(std::move(inner), prefix);
}

}  // namespace rk::source
