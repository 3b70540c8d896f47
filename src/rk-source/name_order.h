#pragma once
// The program's name order: the order of the items of a folder and of folder names wherever
// folders are listed.
//
// Two names compare by their Unicode lower-case text first (as UTF-8 bytes, a prefix first) and
// by the exact text on a tie. There is no numeric ordering: IMG_10 comes before IMG_9. Names are
// bytes on Linux and compare through their lossy UTF-8 text (unicode_text.h).
//
// All functions are pure and may be called from any thread.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace rk::source {

std::weak_ordering compare_names(std::string_view a, std::string_view b);
bool name_is_less(std::string_view a, std::string_view b);

// Component by component; at the first differing pair, a path that ends there comes before one
// that goes on into a sub-folder. This is the order of a recursive folder walk.
std::weak_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Lower-cased display names (file name, or the whole path without one), then the component-wise
// path order.
bool path_name_is_less(const std::filesystem::path& a, const std::filesystem::path& b);

// One entry of a folder as the walker sees it.
struct WalkEntry {
  std::filesystem::path path;
  bool is_directory = false;  // without following a link
  bool is_symlink = false;
};

// Non-folders (files and links, a link to a folder included) before folders, then by name.
std::weak_ordering walk_entry_order(const WalkEntry& a, const WalkEntry& b);

// The permutation that sorts names in the name order, groups first (a lower group first; no
// groups means one group). Each name's key is computed once, so sorting a large folder costs
// one lower-casing per name rather than one per comparison.
std::vector<std::size_t> name_order_permutation(std::span<const std::string_view> names,
                                                std::span<const std::uint8_t> groups = {});

// Sorts items in place by the name that name_of gives (a std::string_view into the item).
template <class T, class NameOf>
void sort_by_name(std::vector<T>& items, NameOf name_of) {
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const T& item : items) names.push_back(name_of(item));
  const auto order = name_order_permutation(names);
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace rk::source
