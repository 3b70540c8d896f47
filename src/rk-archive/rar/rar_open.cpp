/*
 * Lists a RAR archive and wraps the result as an opened source. The file handle opened here serves
 * the measuring and the listing; the RarSource is given the path and the listing instead.
 */
#include "rk-archive/rar/rar_open.h"

#include <memory>

#include "rk-archive/archive_ram_budget.h"
#include "rk-archive/rar/rar_archive.h"
#include "rk-archive/rar/rar_source.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"

namespace rk::archive {

std::expected<OpenedSource, ArchiveError> open_rar_archive(const std::filesystem::path& path,
                                                           std::optional<SecureString> password,
                                                           ArchiveProgress& progress) {
  const std::uint64_t budget = archive_ram_budget();
  auto file = rk::platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(ArchiveError::io(file.error().text()));
  auto size = file->size();
  if (!size) return std::unexpected(ArchiveError::io(size.error().text()));
  std::optional<std::string_view> text;
  // This view points into password, which is a by-value parameter and so stays alive throughout
  // read_rar.
  if (password) text = password->view();
  auto listing = read_rar(*file, *size, rar_name_filter, progress, budget, text, ArchiveLimits{});
  if (!listing) return std::unexpected(read_error_to_archive_error(listing.error()));
  if (listing->order.empty())
    return std::unexpected(ArchiveError::empty(listing->left_out_for_size));
  OpenedSource opened;
  opened.folder = path;
  // Must be read before the next statement moves the listing into the source.
  opened.left_out_for_size = listing->left_out_for_size;
  opened.source = std::make_shared<const RarSource>(path, std::move(*listing));
  return opened;
}

}  // namespace rk::archive
