#include "rk-source/listing/folder_walk.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "rk-source/name_order.h"
#include "rk-source/path_rules.h"

namespace rk::source {

namespace {

struct Entry {
  std::filesystem::path path;
  bool is_directory = false;
  bool is_symlink = false;
  bool is_regular = false;
  bool error = false;
};

// One folder's entries in walk order. An error while listing becomes one error entry at the end
// (or the only one when the folder cannot be opened).
std::vector<Entry> read_sorted(const std::filesystem::path& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    entries.push_back({folder, false, false, false, true});
    return entries;
  }
  bool failed = false;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      failed = true;
      break;
    }
    Entry e;
    e.path = it->path();
    std::error_code type_ec;
    // The listing's own file type: no extra system call where the file system reports it.
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec) {
      e.error = true;
    } else {
      e.is_symlink = type == std::filesystem::file_type::symlink;
      e.is_directory = type == std::filesystem::file_type::directory;
      e.is_regular = type == std::filesystem::file_type::regular;
      // A link is looked through only to see whether it names a regular file; a dangling link
      // or one that cannot be followed names none.
      if (e.is_symlink) {
        std::error_code target_ec;
        e.is_regular = std::filesystem::is_regular_file(it->status(target_ec));
      }
    }
    entries.push_back(std::move(e));
  }
  if (ec && !failed) failed = true;

  std::vector<std::string_view> names;
  std::vector<std::uint8_t> groups;
  names.reserve(entries.size());
  groups.reserve(entries.size());
  for (const Entry& e : entries) {
    names.push_back(file_name_of(e.path).value_or(std::string_view(e.path.native())));
    groups.push_back(e.is_directory && !e.is_symlink ? 1 : 0);
  }
  const auto order = name_order_permutation(names, groups);
  std::vector<Entry> sorted;
  sorted.reserve(entries.size() + (failed ? 1 : 0));
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  if (failed) sorted.push_back({folder, false, false, false, true});
  return sorted;
}

}  // namespace

bool walk_folder(const std::filesystem::path& root, std::size_t max_depth,
                 const std::function<bool(const WalkItem&)>& visit) {
  std::error_code ec;
  // The root is followed when it is a link.
  const auto root_status = std::filesystem::status(root, ec);
  WalkItem item;
  item.path = &root;
  item.depth = 0;
  if (ec) {
    item.error = true;
    return visit(item);
  }
  item.is_directory = std::filesystem::is_directory(root_status);
  item.is_regular = std::filesystem::is_regular_file(root_status);
  if (!visit(item)) return false;
  if (!item.is_directory || max_depth == 0) return true;

  struct Frame {
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({read_sorted(root), 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t depth = stack.size();
    Entry& e = frame.entries[frame.next++];
    item.path = &e.path;
    item.depth = depth;
    item.is_directory = e.is_directory;
    item.is_symlink = e.is_symlink;
    item.is_regular = e.is_regular;
    item.error = e.error;
    if (!visit(item)) return false;
    if (e.is_directory && !e.is_symlink && !e.error && depth < max_depth) {
      auto children = read_sorted(e.path);
      stack.push_back({std::move(children), 0});
    }
  }
  return true;
}

}  // namespace rk::source
