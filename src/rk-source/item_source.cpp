/*
 * Supplies the fallback behaviour of a source: no paths, no sidecars, and partial or shared reads
 * built on the subclass's read.
 */
#include "rk-source/item_source.h"

namespace rk::source {

IoError index_out_of_range() {
  return IoError(IoErrorKind::NotFound, std::string(source_texts::kIndexOutOfRange));
}

std::optional<std::filesystem::path> ItemSource::item_path(std::uint64_t) const {
  return std::nullopt;
}

std::optional<std::filesystem::path> ItemSource::archive_path() const { return std::nullopt; }

std::expected<Bytes, IoError> ItemSource::read_head(std::uint64_t index, std::uint64_t max) const {
  auto bytes = read(index);
  // The whole item is read first and then cut. The cast cannot lose bits, since max is below the
  // buffer's size here.
  if (bytes && bytes->size() > max) bytes->resize(static_cast<std::size_t>(max));
  return bytes;
}

std::expected<SharedBytes, IoError> ItemSource::read_shared(std::uint64_t index) const {
  auto bytes = read(index);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return std::make_shared<const Bytes>(std::move(*bytes));
}

std::vector<std::string> ItemSource::sidecar_names(std::uint64_t) const { return {}; }

std::expected<Bytes, IoError> ItemSource::read_sidecar(std::uint64_t index,
                                                       std::string_view) const {
  // The range check comes first, so a stale index reports NotFound and a valid one Unsupported.
  if (index >= len()) return std::unexpected(index_out_of_range());
  return std::unexpected(IoError(IoErrorKind::Unsupported, std::string(source_texts::kNoSiblings)));
}

}  // namespace rk::source
