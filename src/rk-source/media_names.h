#pragma once
// Which file names count as media, and how the motion videos of Live Photos are hidden beside
// their stills. Both look at names only; nothing is read from the disk.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace rk::source {

// The name test of every listing: a supported still-image extension (any case), a video
// container extension, or, only with show_archives, an archive extension. A name without an
// extension (".jpg", "name", ".."), or whose extension is not valid UTF-8, is not media.
bool is_media_path(const std::filesystem::path& path, bool show_archives);

// Whether the path's extension is a supported still-image extension.
bool has_image_extension(const std::filesystem::path& path);

// The Live Photo pairing key: the parent folder (compared component by component) and the file
// stem, Unicode lower-cased, so IMG_0001.HEIC pairs with img_0001.mov on a case-sensitive file
// system too. None without a parent or when the stem is not valid UTF-8.
struct PairingKey {
  std::string folder;  // the parent in canonical component form (path_key)
  std::string stem;    // lower-cased
  bool operator==(const PairingKey&) const = default;
};

struct PairingKeyHash {
  std::size_t operator()(const PairingKey& key) const noexcept;
};

using PairingKeySet = std::unordered_set<PairingKey, PairingKeyHash>;

std::optional<PairingKey> pairing_key(const std::filesystem::path& path);

// True (hide it) when the path's extension is mov or qt (any case), it is not the focus, and
// its pairing key belongs to a still in image_keys.
bool is_live_photo_motion(const std::optional<std::filesystem::path>& focus,
                          const PairingKeySet& image_keys, const std::filesystem::path& path);

// Removes the motion videos whose still is in the same list; the focus is never removed. Keeps
// the order of everything else. Linear in the length of the list.
std::vector<std::filesystem::path> hide_live_photo_companions(
    std::vector<std::filesystem::path> items, const std::optional<std::filesystem::path>& focus);

}  // namespace rk::source
