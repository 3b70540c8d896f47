/*
 * Classifies paths by extension and filters out mov and qt files that share a folder and stem with
 * a still image. The filter makes two passes, collecting the stills' pairing keys and then testing
 * each item against them, so a still may come after its video in the list.
 */
#include "rk-source/media_names.h"

#include <functional>

#include "rk-decode/supported_extensions.h"
#include "rk-source/archive_kind.h"
#include "rk-source/media_kind.h"
#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

namespace {

std::optional<std::string_view> utf8_extension(const std::filesystem::path& path) {
  const auto name = file_name_of(path);
  if (!name) return std::nullopt;
  const auto ext = name_extension(*name);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  return ext;
}

}  // namespace

bool is_media_path(const std::filesystem::path& path, bool show_archives) {
  const auto ext = utf8_extension(path);
  if (!ext) return false;
  if (rk::decode::is_supported_image_extension(*ext)) return true;
  if (media_kind_from_ext(*ext)) return true;
  return show_archives && archive_kind_for_path(path).has_value();
}

bool has_image_extension(const std::filesystem::path& path) {
  const auto ext = utf8_extension(path);
  return ext && rk::decode::is_supported_image_extension(*ext);
}

std::size_t PairingKeyHash::operator()(const PairingKey& key) const noexcept {
  const std::size_t a = std::hash<std::string>{}(key.folder);
  const std::size_t b = std::hash<std::string>{}(key.stem);
  // The shifts and the addition make the result depend on which part is which, so swapping folder
  // and stem normally gives another hash.
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

std::optional<PairingKey> pairing_key(const std::filesystem::path& path) {
  const auto parent = parent_of(path);
  if (!parent) return std::nullopt;
  const auto name = file_name_of(path);
  if (!name) return std::nullopt;
  const std::string_view stem = name_stem(*name);
  if (!is_valid_utf8(stem)) return std::nullopt;
  // The extension is left out of the key, so "/d/IMG_1.HEIC" and "/d/img_1.mov" get equal keys.
  return PairingKey{path_key(*parent).native(), unicode_lower(stem)};
}

bool is_live_photo_motion(const std::optional<std::filesystem::path>& focus,
                          const PairingKeySet& image_keys, const std::filesystem::path& path) {
  const auto ext = utf8_extension(path);
  if (!ext || !(equals_ascii_ci(*ext, "mov") || equals_ascii_ci(*ext, "qt"))) return false;
  // Checked before the key lookup, so a focused video stays listed even beside its still.
  if (focus && same_path(path, *focus)) return false;
  const auto key = pairing_key(path);
  return key && image_keys.contains(*key);
}

std::vector<std::filesystem::path> hide_live_photo_companions(
    std::vector<std::filesystem::path> items, const std::optional<std::filesystem::path>& focus) {
  PairingKeySet keys;
  for (const auto& item : items) {
    if (!has_image_extension(item)) continue;
    if (auto key = pairing_key(item)) keys.insert(std::move(*key));
  }
  // Without stills no video can match, so the list goes back unchanged.
  if (keys.empty()) return items;
  std::vector<std::filesystem::path> kept;
  kept.reserve(items.size());
  for (auto& item : items) {
    // The test reads the item before it is moved from; hidden ones are simply not carried over.
    if (!is_live_photo_motion(focus, keys, item)) kept.push_back(std::move(item));
  }
  return kept;
}

}  // namespace rk::source
