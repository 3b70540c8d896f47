// What kind of item an index names, by its name and path: a video, a camera RAW file, or an
// archive file listed as an item. Such items skip the work that cannot help them (full decodes
// of the other representation, sharpening).

#include <array>
#include <string>

#include "rk-app-core/engine/app_core.h"
#include "rk-decode/decode_entry.h"
#include "rk-platform/utf8_text.h"
#include "rk-source/archive_kind.h"
#include "rk-source/media_kind.h"

namespace rk::app {

namespace {

constexpr std::array<std::string_view, 11> kRawExtensions = {
    "raw", "nef", "cr2", "cr3", "dng", "raf", "rw2", "orf", "srw", "pef", "arw"};

}  // namespace

bool AppCore::is_video_item(std::uint64_t item) const {
  const auto ext = rk::decode::name_extension(item_name(item));
  return ext && rk::source::media_kind_from_ext(*ext).has_value();
}

bool AppCore::is_archive_item(std::uint64_t item) const {
  const auto path = source ? source->item_path(item) : std::nullopt;
  return path && rk::source::archive_kind_for_path(*path).has_value();
}

bool AppCore::is_raw_item(std::uint64_t item) const {
  const std::string_view name = item_name(item);
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!rk::platform::is_valid_utf8(ext)) return false;
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::ranges::find(kRawExtensions, lower) != kRawExtensions.end();
}

}  // namespace rk::app
