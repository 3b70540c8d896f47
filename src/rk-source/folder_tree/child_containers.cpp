/*
 * Reads one directory, keeps the sub-folders and optionally the archives, and sorts them by name.
 */
#include "rk-source/folder_tree/child_containers.h"

#include <system_error>

#include "rk-source/archive_kind.h"
#include "rk-source/name_order.h"
#include "rk-source/path_rules.h"

namespace rk::source {

std::vector<ChildContainer> list_child_containers(const std::filesystem::path& folder,
                                                  bool include_archives) {
  std::vector<ChildContainer> children;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return children;
  // A failed increment turns the iterator into the end iterator, so the entries found before it
  // are kept and still sorted.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto name = file_name_of(it->path());
    if (!name || name->starts_with('.')) continue;
    std::error_code type_ec;
    // symlink_status describes the entry itself; status would follow a link and report its
    // target's type.
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec || type == std::filesystem::file_type::symlink) continue;
    // Tested before the extension, so a directory named x.zip counts as a folder.
    if (type == std::filesystem::file_type::directory) {
      children.push_back({ChildContainer::Kind::Folder, it->path()});
    } else if (include_archives && archive_kind_for_path(it->path())) {
      children.push_back({ChildContainer::Kind::Archive, it->path()});
    }
  }
  sort_by_name(children, [](const ChildContainer& c) {
    return file_name_of(c.path).value_or(std::string_view(c.path.native()));
  });
  return children;
}

}  // namespace rk::source
