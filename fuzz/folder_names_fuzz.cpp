// Fuzz target: the names the folder tree shows, which come from the disk and from archives and
// may hold any bytes but NUL. The input after the control byte is a list of relative paths, NUL
// between them ('/' divides folders). Variant 0: they are the items of the current source below
// the opened folder; the tree's rows are built from the per-folder counts (the lite build), and
// the Folders panel's tree is grown from the same folders, made current, listed and toggled.
// Variant 1: they are the member names of an archive, and the rows are built for the first
// member's folder. Variant 2: they are made as folders in a scratch folder and the full build
// reads them back from the disk. Whatever the names, nothing crashes; every row has its target;
// the panel's rows begin with its root.
//
// Control byte: bits 0-1, the variant (3 reads as 0); bit 2, archives are listed in the tree.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz_input.h"
#include "rk-source/entry_names.h"
#include "rk-source/folder_tree/child_containers.h"
#include "rk-source/folder_tree/folder_tree_rows.h"
#include "rk-source/folder_tree/folder_tree_state.h"
#include "rk-source/path_list_source.h"

namespace {

namespace fs = std::filesystem;
using namespace rk::source;

// Member names of an archive: nothing but names.
class NameSource final : public ItemSource {
 public:
  explicit NameSource(std::vector<std::string> names) : names_(std::move(names)) {}
  std::uint64_t len() const override { return names_.size(); }
  std::string_view item_name(std::uint64_t index) const override {
    return index < names_.size() ? std::string_view(names_[index]) : std::string_view();
  }
  std::expected<Bytes, IoError> read(std::uint64_t) const override {
    return std::unexpected(index_out_of_range());
  }
  std::optional<std::uint64_t> item_size(std::uint64_t) const override { return std::nullopt; }

 private:
  std::vector<std::string> names_;
};

std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start <= text.size() && names.size() < 256;) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    names.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

void check_rows(const FolderTreeRows& rows) {
  if (rows.rows.size() != rows.targets.size()) std::abort();
}

// A relative path that stays below the folder it is made in ("." and ".." are no folder names).
bool is_folder_below(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (const fs::path& part : fs::path(name)) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

// The Folders panel's tree grown as the listings would grow it: each folder a child of its
// parent under one name (a listing never names "." or ".."), the way to the first item current.
void grow_panel_tree(const fs::path& opened, const std::vector<std::string>& names, bool archives) {
  std::vector<fs::path> folders;
  for (const std::string& name : names) {
    if (!is_folder_below(name)) continue;
    fs::path folder = opened;
    for (const fs::path& part : fs::path(name).parent_path()) {
      if (part.empty()) continue;
      folders.push_back(folder / part);
      folder = folders.back();
    }
  }
  const fs::path current = folders.empty() ? opened : folders.front();
  FolderTreeState tree(folder_tree_root(opened, current));
  tree.show_archives = archives;
  tree.set_current(current);
  for (const fs::path& folder : folders) {
    tree.set_children(folder.parent_path(), {{ChildContainer::Kind::Folder, folder}});
    tree.set_node_count(folder, 1);
  }
  (void)folder_tree_needs_rebuild(&tree, opened, current, archives);
  const auto rows = tree.visible_rows();
  if (rows.empty() || rows.front().path != tree.root()) std::abort();
  for (const TreePanelRow& row : rows) {
    (void)tree.is_archive_child(row.path);
    tree.toggle_node(row.path);
  }
  (void)tree.visible_rows();
  (void)tree.raise_root();
}

void as_source_items(const std::vector<std::string>& names, bool archives) {
  const fs::path opened = "/fuzz/opened";
  std::vector<fs::path> items;
  for (const std::string& name : names) items.push_back(opened / name);
  const PathListSource source(items);
  const MediaCounts counts = count_media_per_folder(source, opened);
  const fs::path current = items.empty() ? opened : items.front().parent_path();
  check_rows(build_folder_tree_rows(opened, current, &counts, false));
  (void)tree_position_key(opened, source, 0);
  for (const fs::path& item : items) (void)item_folder_key(item, opened);
  grow_panel_tree(opened, names, archives);
}

void as_archive_members(std::vector<std::string> names) {
  const std::string member_folder(names.empty() ? "" : entry_folder(names.front()));
  const NameSource source(std::move(names));
  check_rows(build_archive_tree_rows(source, "/fuzz/photos.zip", member_folder));
}

void as_folders_on_disk(const std::vector<std::string>& names, bool archives) {
  const fs::path root = rk::fuzz::scratch_folder() / "tree";
  std::error_code error;
  fs::remove_all(root, error);
  fs::path deepest = root;
  for (const std::string& name : names) {
    if (!is_folder_below(name)) continue;
    const fs::path folder = root / name;
    if (fs::create_directories(folder, error) || fs::is_directory(folder, error)) {
      if (folder.native().size() > deepest.native().size()) deepest = folder;
    }
  }
  check_rows(build_folder_tree_rows(root, deepest, nullptr, true));
  for (const ChildContainer& child : list_child_containers(root, archives)) {
    (void)folder_label(child.path);
  }
  fs::remove_all(root, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  const bool archives = control & 4;
  std::vector<std::string> names = split_names(in.rest_text());
  switch (control & 3) {
    case 1:
      as_archive_members(std::move(names));
      break;
    case 2:
      as_folders_on_disk(names, archives);
      break;
    default:
      as_source_items(names, archives);
      break;
  }
  return 0;
}
