/*
 * Builds the folder tree's rows for a position on disk or in an archive. Both builders first split
 * the way down into a chain of names and collect the child names of each shown level;
 * build_tree_rows then lays out the rows and notes in refs where each came from. The builders turn
 * those refs into targets and counts, index for index, and only then put the parent link in front.
 * Item counts come from a map per folder on disk, or are tallied per level from member names in an
 * archive.
 */
#include "rk-source/folder_tree/folder_tree_rows.h"

#include <algorithm>
#include <map>

#include "rk-source/entry_names.h"
#include "rk-source/listing/folder_media.h"
#include "rk-source/name_order.h"
#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

namespace {

// The first level shown and the depth of its rows.
std::size_t first_level(std::size_t n) { return n >= kEllipsisAt ? n - 4 : 0; }

void sort_level(std::vector<TreeName>& level) {
  sort_by_name(level, [](const TreeName& name) { return std::string_view(name.label); });
}

// Compares labels and not raw bytes, because push_level also finds the way down by label.
void add_if_missing(std::vector<TreeName>& level, const TreeName& name) {
  const bool present = std::any_of(level.begin(), level.end(),
                                   [&](const TreeName& n) { return n.label == name.label; });
  if (!present) level.push_back(name);
}

void push_level(const std::vector<std::vector<TreeName>>& levels,
                const std::vector<std::string>& chain, std::size_t s, std::uint32_t depth,
                std::vector<FolderTreeRow>& rows, std::vector<TreeRowRef>& refs) {
  // Recursion goes no deeper than level n, the children of the current folder; this test covers a
  // caller that passes fewer than n + 1 levels.
  if (s >= levels.size()) return;
  const std::size_t n = chain.size();
  for (std::size_t i = 0; i < levels[s].size(); ++i) {
    // Level n has no name in the chain, so none of the current folder's children is on the path
    // and the recursion ends there.
    const bool on_path = s < n && levels[s][i].label == chain[s];
    FolderTreeRow row;
    row.label = levels[s][i].label;
    row.depth = depth;
    row.expanded = on_path;
    row.is_current = on_path && s + 1 == n;
    rows.push_back(std::move(row));
    refs.push_back({TreeRowRef::Kind::Child, s, i});
    // Descending before the next sibling places the whole subtree directly under its folder's row,
    // as the depths require.
    if (on_path) push_level(levels, chain, s + 1, depth + 1, rows, refs);
  }
}

}  // namespace

MediaCounts count_media_per_folder(const ItemSource& source,
                                   const std::filesystem::path& opened_folder) {
  MediaCounts counts;
  const auto opened_parts = path_components(opened_folder).size();
  for (std::uint64_t i = 0, n = source.len(); i < n; ++i) {
    const auto path = source.item_path(i);
    if (!path) continue;
    auto folder = parent_of(*path);
    // An item directly in the opened folder passes too, as its folder is the opened folder itself.
    if (!folder || !relative_below(*folder, opened_folder)) continue;
    std::filesystem::path at = path_key(*folder);
    // Climbs from the item's folder to the opened one, adding one at each step. With x/a opened,
    // an item in x/a/b/c adds to x/a/b/c, x/a/b and x/a, then the component count stops the climb
    // before x.
    for (;;) {
      ++counts[at];
      if (path_components(at).size() <= opened_parts) break;  // the opened folder itself
      at = *parent_of(at);
    }
  }
  return counts;
}

MediaCountsHandle MediaCountsCache::get(const ItemSource& source,
                                        const std::filesystem::path& opened_folder) {
  // The opened folder and the source's length together are the cache key. A miss makes a new map
  // and leaves the old one untouched, so handles given out earlier keep their counts.
  if (counts_ && same_path(folder_, opened_folder) && item_count_ == source.len()) return counts_;
  counts_ = std::make_shared<const MediaCounts>(count_media_per_folder(source, opened_folder));
  folder_ = opened_folder;
  item_count_ = source.len();
  return counts_;
}

std::vector<FolderTreeRow> build_tree_rows(std::string_view top_label,
                                           const std::vector<std::vector<TreeName>>& levels,
                                           const std::vector<std::string>& chain,
                                           std::vector<TreeRowRef>& refs) {
  std::vector<FolderTreeRow> rows;
  refs.clear();
  const std::size_t n = chain.size();
  FolderTreeRow top;
  top.label = std::string(top_label);
  top.expanded = true;
  top.is_current = n == 0;
  rows.push_back(std::move(top));
  refs.push_back({TreeRowRef::Kind::Top, 0, 0});
  std::uint32_t depth = 1;
  // For a chain of 8 names the first level is 4: the ellipsis takes depth 1 and the last four
  // names get depths 2 to 5, with the current folder's children at 6.
  if (n >= kEllipsisAt) {
    FolderTreeRow ellipsis;
    ellipsis.label = std::string(kEllipsis);
    ellipsis.depth = 1;
    ellipsis.is_ellipsis = true;
    rows.push_back(std::move(ellipsis));
    refs.push_back({TreeRowRef::Kind::Ellipsis, 0, 0});
    depth = 2;
  }
  push_level(levels, chain, first_level(n), depth, rows, refs);
  return rows;
}

void prepend_tree_row(FolderTreeRows& rows, std::string label, std::filesystem::path target) {
  FolderTreeRow link;
  link.label = std::move(label);
  link.is_parent_link = true;
  // Both vectors get an entry at the front so that they stay aligned. Every later index shifts by
  // one, so refs from build_tree_rows no longer match the rows after this call.
  rows.rows.insert(rows.rows.begin(), std::move(link));
  rows.targets.insert(rows.targets.begin(),
                      TreeRowTarget{TreeRowTarget::Kind::Folder, std::move(target), {}});
}

std::string folder_label(const std::filesystem::path& path) {
  if (auto name = file_name_of(path)) return lossy_utf8(*name);
  return lossy_path_text(path);
}

std::string archive_label(const std::filesystem::path& path) {
  if (auto name = file_name_of(path)) return lossy_utf8(*name);
  return "archive";
}

FolderTreeRows build_folder_tree_rows(const std::filesystem::path& root,
                                      const std::filesystem::path& folder,
                                      const MediaCounts* counts, bool full) {
  // The way down, as raw components (for paths) and labels (for rows).
  std::filesystem::path base = folder;
  std::vector<TreeName> chain;
  // When the folder is not below root, base stays the folder itself and the chain will hold just
  // its own name.
  if (auto rel = relative_below(folder, root)) {
    base = root;
    for (const auto part : path_components(*rel)) {
      chain.push_back({std::string(part), lossy_utf8(part)});
    }
  }
  // The tree starts one folder above base so that base's siblings show as well. For root T/x/a and
  // folder T/x/a/b/c the chain becomes a, b, c and the top T/x. If base has no parent, it is the
  // top itself.
  std::filesystem::path top = base;
  if (auto parent = nonempty_parent_of(base)) {
    top = *parent;
    const auto base_name = file_name_of(base);
    chain.insert(chain.begin(),
                 TreeName{std::string(base_name.value_or(base.native())), folder_label(base)});
  }
  const std::size_t n = chain.size();
  std::vector<std::filesystem::path> ancestors{top};
  // ancestors[k] is the folder whose children fill levels[k]; joining raw names keeps the path
  // exact where a label is lossy.
  for (std::size_t k = 0; k < n; ++k) ancestors.push_back(ancestors.back() / chain[k].raw);

  const std::size_t s = first_level(n);
  std::vector<std::vector<TreeName>> levels(n + 1);
  // Levels hidden by the ellipsis stay empty, which also spares a full build from reading their
  // directories.
  for (std::size_t k = s; k <= n; ++k) {
    auto& level = levels[k];
    if (full) {
      for (auto& name : tree_folder_names(ancestors[k])) {
        level.push_back({std::move(name.raw), std::move(name.label)});
      }
    } else if (counts) {
      // Keeps just the counted folders whose direct parent is this ancestor; deeper ones belong to
      // later levels.
      const auto ancestor_key = path_key(ancestors[k]);
      for (const auto& [path, count] : *counts) {
        const auto parent = parent_of(path);
        if (!parent || !same_path(*parent, ancestor_key)) continue;
        if (auto name = file_name_of(path))
          level.push_back({std::string(*name), lossy_utf8(*name)});
      }
    }
    // The way down must appear even if the listing omits it or no item lies there; without its
    // row, push_level would stop at this level. It is added before sorting so that it takes its
    // proper place.
    if (k < n) add_if_missing(level, chain[k]);
    sort_level(level);
  }

  std::vector<std::string> chain_labels;
  for (const auto& name : chain) chain_labels.push_back(name.label);
  std::vector<TreeRowRef> refs;
  FolderTreeRows result;
  result.rows = build_tree_rows(folder_label(top), levels, chain_labels, refs);
  for (std::size_t r = 0; r < refs.size(); ++r) {
    TreeRowTarget target;
    switch (refs[r].kind) {
      case TreeRowRef::Kind::Top:
        target = {TreeRowTarget::Kind::Folder, top, {}};
        break;
      case TreeRowRef::Kind::Ellipsis:
        break;
      case TreeRowRef::Kind::Child:
        // The level in a ref is absolute, not relative to the first one shown, so it indexes
        // ancestors and levels directly.
        target = {TreeRowTarget::Kind::Folder,
                  ancestors[refs[r].level] / levels[refs[r].level][refs[r].index].raw,
                  {}};
        break;
    }
    // A folder missing from counts keeps an empty media_count, not zero.
    if (counts && target.kind == TreeRowTarget::Kind::Folder) {
      if (auto it = counts->find(path_key(target.folder)); it != counts->end()) {
        result.rows[r].media_count = it->second;
      }
    }
    result.targets.push_back(std::move(target));
  }
  // Comes last, because the loop above relies on rows and refs having the same indices.
  if (auto parent = nonempty_parent_of(top))
    prepend_tree_row(result, folder_label(*parent), *parent);
  return result;
}

FolderTreeRows build_archive_tree_rows(const ItemSource& source,
                                       const std::filesystem::path& archive_path,
                                       std::string_view member_folder) {
  std::vector<std::string> chain;
  // Splits at each slash: for "a/b" the names start at 0 and 2, and i = 4 ends the loop. An empty
  // folder gives an empty chain.
  for (std::size_t i = 0; !member_folder.empty() && i <= member_folder.size();) {
    std::size_t j = member_folder.find('/', i);
    if (j == std::string_view::npos) j = member_folder.size();
    chain.emplace_back(member_folder.substr(i, j - i));
    i = j + 1;
  }
  const std::size_t n = chain.size();
  const std::size_t s = first_level(n);
  std::vector<std::string> prefixes(n + 1);
  for (std::size_t k = 1; k <= n; ++k) {
    // For "a/b" the prefixes are "", "a" and "a/b"; prefixes[k] is the folder whose children level
    // k holds.
    prefixes[k] = k == 1 ? chain[0] : prefixes[k - 1] + "/" + chain[k - 1];
  }

  std::vector<std::map<std::string, std::uint64_t>> level_counts(n + 1);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0, len = source.len(); i < len; ++i) {
    ++total;
    const std::string_view folder = entry_folder(source.item_name(i));
    // One member counts at every shown level it lies below. With "a/b" current, a/b/c/z.jpg adds
    // one to a, to b and to c.
    for (std::size_t k = s; k <= n; ++k) {
      std::string_view rest;
      if (prefixes[k].empty()) {
        rest = folder;
      } else if (folder.size() > prefixes[k].size() && folder.starts_with(prefixes[k]) &&
                 folder[prefixes[k].size()] == '/') {
        // The slash test before this keeps a folder such as "a/bc" from counting as below "a/b".
        rest = folder.substr(prefixes[k].size() + 1);
      }
      // An empty rest means the member lies directly in this folder or outside it, so it belongs
      // to no child here.
      if (rest.empty()) continue;
      ++level_counts[k][std::string(rest.substr(0, rest.find('/')))];
    }
  }

  std::vector<std::vector<TreeName>> levels(n + 1);
  for (std::size_t k = s; k <= n; ++k) {
    for (const auto& [child, count] : level_counts[k]) levels[k].push_back({child, child});
    // The map is in byte order, so the level still needs the name order used for folders on disk.
    sort_level(levels[k]);
  }
  std::vector<TreeRowRef> refs;
  FolderTreeRows result;
  result.rows = build_tree_rows(folder_label(archive_path), levels, chain, refs);
  for (std::size_t r = 0; r < refs.size(); ++r) {
    TreeRowTarget target;
    const auto& ref = refs[r];
    if (ref.kind == TreeRowRef::Kind::Top) {
      target = {TreeRowTarget::Kind::ArchiveFolder, {}, {}};
      // Counts all members, including those at the archive's top that no child row covers.
      result.rows[r].media_count = total;
    } else if (ref.kind == TreeRowRef::Kind::Child) {
      const std::string& name = levels[ref.level][ref.index].raw;
      // Level 0 has an empty prefix, so the name stands alone and gets no leading slash.
      target = {TreeRowTarget::Kind::ArchiveFolder,
                {},
                ref.level == 0 ? name : prefixes[ref.level] + "/" + name};
      result.rows[r].media_count = level_counts[ref.level][name];
    }
    result.targets.push_back(std::move(target));
  }
  if (auto parent = nonempty_parent_of(archive_path)) {
    prepend_tree_row(result, folder_label(*parent), *parent);
  }
  return result;
}

std::string item_folder_key(const std::filesystem::path& item_path,
                            const std::filesystem::path& root) {
  if (auto rel = relative_below(item_path, root)) {
    const std::string text = lossy_path_text(*rel);
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
  }
  const auto parent = parent_of(item_path);
  return parent ? lossy_path_text(*parent) : std::string();
}

std::string tree_position_key(const std::filesystem::path& opened_folder, const ItemSource& source,
                              std::optional<std::uint64_t> displayed) {
  std::string key = lossy_path_text(opened_folder);
  // Keeps "nothing displayed" apart from an item directly in the opened folder, whose key ends at
  // the bar.
  if (!displayed) return key + "|@root";
  key += '|';
  // An item without a path on disk is placed by the folder part of its name.
  if (const auto path = source.item_path(*displayed)) {
    key += item_folder_key(*path, opened_folder);
  } else {
    key += std::string(entry_folder(source.item_name(*displayed)));
  }
  return key;
}

}  // namespace rk::source
