/*
 * Turns errors, paths and item names into display text, and gathers an item's facts into one
 * record. item_info takes its name from relative_item_path when the source gives a path, and from
 * the source's own name otherwise. Path work is purely lexical: the file system is not consulted.
 */
#include "rk-app-core/engine/item_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-platform/utf8_text.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

std::string decode_error_text(const rk::decode::DecodeError& error) {
  // These two kinds return their text untouched; only the remaining errors are trimmed below.
  if (error.is_unsupported() || error.is_cancelled()) return error.text();
  std::string_view text = rk::platform::trim_white_space(error.message());
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(rk::platform::trim_white_space(text));
}

std::string relative_item_path(const std::filesystem::path& path,
                               const std::filesystem::path& root) {
  // Component by component, as a prefix of whole names; a root written with a trailing '/'
  // is the same folder.
  std::filesystem::path base = root;
  // Iterating "/pics/" yields an extra empty last component that would not match a real name, so
  // it is cut to "/pics". A bare "/" has no relative path and is kept.
  if (base.has_relative_path() && !base.has_filename()) base = base.parent_path();
  auto p = path.begin();
  auto r = base.begin();
  for (; r != base.end() && p != path.end(); ++r, ++p) {
    if (*r != *p) break;
  }
  // Running out of root components means they all matched; what p has left is the relative part.
  // An empty root therefore matches any path.
  if (r == base.end()) {
    std::filesystem::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    std::string text = rk::source::lossy_path_text(rest);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
  const auto name = path.filename();
  const std::string& bytes = name.native();
  // A path such as "/" has no file name to show.
  if (bytes.empty() || bytes == "." || bytes == "..") return "?";
  return rk::platform::shown_name_text(bytes);
}

std::string window_title(std::string_view item_name, std::uint64_t index, std::uint64_t count) {
  std::string_view shown = item_name;
  const auto slash = item_name.find_last_of('/');
  const std::string_view last =
      slash == std::string_view::npos ? item_name : item_name.substr(slash + 1);
  // If the last component is unusable, shown keeps the whole item name: "dir/" stays "dir/".
  if (!last.empty() && last != "." && last != ".." && rk::platform::is_valid_utf8(last)) {
    shown = last;
  }
  return fmt::format("{} ({}/{})", shown, index + 1, count);
}

ItemInfo item_info(const rk::source::ItemSource& source, std::uint64_t item,
                   const std::filesystem::path& source_root,
                   const rk::decode::DecodedImage& image) {
  ItemInfo info;
  info.size = source.item_size(item);
  const auto path = source.item_path(item);
  info.name = path ? relative_item_path(*path, source_root) : std::string(source.item_name(item));
  info.fallback_note = image.fallback_note;
  info.format_label = image.format_label;
  info.full_width = image.full_width;
  info.full_height = image.full_height;
  info.animation = image.tag;
  return info;
}

}  // namespace rk::app
