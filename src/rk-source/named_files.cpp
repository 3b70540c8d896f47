/*
 * Tests whether a file may be read, by name and type, and words the refusal.
 */
#include "rk-source/named_files.h"

#include <fmt/format.h>

#include "rk-platform/files.h"
#include "rk-source/media_names.h"

namespace rk::source {

std::string not_viewable_text(std::string_view name) {
  // fmt::runtime skips the compile-time format check, so a bad placeholder in kNotViewable would
  // throw here.
  return fmt::format(fmt::runtime(kNotViewable), name);
}

bool is_viewable_file(const std::filesystem::path& path) {
  return is_media_path(path, true) && !rk::platform::is_special_file(path);
}

std::optional<std::string> refused_item_text(const ItemSource& source, std::uint64_t item) {
  const auto path = source.item_path(item);
  if (!path || is_viewable_file(*path)) return std::nullopt;
  return not_viewable_text(source.item_name(item));
}

}  // namespace rk::source
