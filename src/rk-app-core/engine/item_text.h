#pragma once
// The texts and facts the engine keeps per item: a decode failure as shown on name cards and in
// logs, an item's name relative to the source root, the window title, and the ItemInfo record.
// Pure functions, callable from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rk-decode/decode_error.h"
#include "rk-decode/decoded_image.h"
#include "rk-source/item_source.h"

namespace rk::app {

// "unsupported format", "cancelled", or a corrupt image's own message without the "corrupt
// image: " prefix; trimmed of white space, then of double quotes, then of white space again.
std::string decode_error_text(const rk::decode::DecodeError& error);

// The path below the root with '/' separators (empty for the root itself); otherwise the
// path's file name, or "?" when it has none. Invalid UTF-8 becomes U+FFFD.
std::string relative_item_path(const std::filesystem::path& path,
                               const std::filesystem::path& root);

// "{name} ({index + 1}/{count})" with the last component of the item name.
std::string window_title(std::string_view item_name, std::uint64_t index, std::uint64_t count);

// What the engine keeps of an item after its first decode.
struct ItemInfo {
  std::optional<std::uint64_t> size{};
  std::string name{};  // relative to the source root for files, else the item name
  std::optional<std::string> fallback_note{};
  std::string_view format_label{};
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;
  std::uint8_t animation = rk::decode::kNoTag;  // the image's tag
  bool operator==(const ItemInfo&) const = default;
};

ItemInfo item_info(const rk::source::ItemSource& source, std::uint64_t item,
                   const std::filesystem::path& source_root, const rk::decode::DecodedImage& image);

}  // namespace rk::app
