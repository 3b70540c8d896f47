#include "rk-source/path_list_source.h"

#include <system_error>

#include "rk-platform/files.h"
#include "rk-source/archive_kind.h"
#include "rk-source/archive_limits.h"
#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

namespace {

// A file above the member limit is refused by its size before a buffer is made for it.
std::expected<Bytes, IoError> read_bounded(const std::filesystem::path& path) {
  auto bytes = rk::platform::read_file(path, kMaxEntryBytes);
  if (!bytes && bytes.error().kind() == IoErrorKind::OutOfMemory) {
    return std::unexpected(
        IoError(IoErrorKind::OutOfMemory, std::string(source_texts::kEntryTooLargeToAllocate)));
  }
  return bytes;
}

}  // namespace

PathListSource::PathListSource(std::vector<std::filesystem::path> paths)
    : paths_(std::move(paths)) {
  names_.reserve(paths_.size());
  sizes_.reserve(paths_.size());
  for (const auto& path : paths_) {
    const auto name = file_name_of(path);
    names_.emplace_back(name ? rk::platform::shown_name_text(*name) : std::string("?"));
    std::optional<std::uint64_t> size;
    if (archive_kind_for_path(path)) {
      std::error_code ec;
      const auto n = std::filesystem::file_size(path, ec);
      if (!ec) size = n;
    }
    sizes_.push_back(size);
  }
}

std::string_view PathListSource::item_name(std::uint64_t index) const {
  return index < names_.size() ? std::string_view(names_[index]) : std::string_view{};
}

std::optional<std::filesystem::path> PathListSource::item_path(std::uint64_t index) const {
  if (index >= paths_.size()) return std::nullopt;
  return paths_[index];
}

std::expected<Bytes, IoError> PathListSource::read(std::uint64_t index) const {
  if (index >= paths_.size()) return std::unexpected(index_out_of_range());
  return read_bounded(paths_[index]);
}

std::expected<Bytes, IoError> PathListSource::read_head(std::uint64_t index,
                                                        std::uint64_t max) const {
  if (index >= paths_.size()) return std::unexpected(index_out_of_range());
  if (max > kMaxEntryBytes) {
    // A prefix this long may be the whole of a huge file: the same bound as a whole read.
    auto bytes = read_bounded(paths_[index]);
    if (bytes && bytes->size() > max) bytes->resize(static_cast<std::size_t>(max));
    return bytes;
  }
  return rk::platform::read_file_head(paths_[index], max);
}

std::optional<std::uint64_t> PathListSource::item_size(std::uint64_t index) const {
  return index < sizes_.size() ? sizes_[index] : std::nullopt;
}

std::vector<std::string> PathListSource::sidecar_names(std::uint64_t index) const {
  std::vector<std::string> names;
  if (index >= paths_.size()) return names;
  const auto folder = parent_of(paths_[index]);
  if (!folder) return names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder->empty() ? "." : *folder, ec);
  if (ec) return names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Regular files only: no folders or links, and no FIFO, whose opening would block the reader.
    std::error_code type_ec;
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec || type != std::filesystem::file_type::regular) continue;
    std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // '\' is not a separator on Linux, but a name holding one reads as a path to a user of any
  // desktop, so it is refused like one.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<Bytes, IoError> PathListSource::read_sidecar(std::uint64_t index,
                                                           std::string_view name) const {
  if (index >= paths_.size()) return std::unexpected(index_out_of_range());
  const auto folder = parent_of(paths_[index]);
  if (!folder) return std::unexpected(index_out_of_range());
  if (!is_bare_file_name(name)) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, std::string(source_texts::kSidecarNotBare)));
  }
  return read_bounded(*folder / std::filesystem::path(std::string(name)));
}

std::shared_ptr<PathListSource> path_list_source(std::vector<std::filesystem::path> paths) {
  return std::make_shared<PathListSource>(std::move(paths));
}

}  // namespace rk::source
