#pragma once
// The pictures item loading makes without a decoder, and the RGBA8 forms that the copy, text
// recognition and description jobs work on. Pure functions, callable from any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "rk-decode/decoded_image.h"
#include "rk-source/archive_kind.h"
#include "rk-source/media_kind.h"

namespace rk::app {

inline constexpr std::uint32_t kPlaceholderWidth = 320;
inline constexpr std::uint32_t kPlaceholderHeight = 180;

// A video's stand-in until its poster exists: 320 x 180 of dark grey (0x18, 0x18, 0x1A),
// labelled with its container, not a preview.
rk::decode::DecodedImage placeholder_image(rk::source::MediaKind kind);

// "ZIP", "7z", "TAR", "TAR.GZ", "TAR.BZ2", "TAR.ZST", "TAR.XZ", "RAR".
std::string_view archive_label(rk::source::ArchiveKind kind);

// An archive listed as an item: one transparent black pixel labelled with the archive kind.
rk::decode::DecodedImage archive_marker_image(rk::source::ArchiveKind kind);

struct Rgba8Buffer {
  std::vector<std::uint8_t> bytes;  // R G B A, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The image as width x height x 4 RGBA8 bytes. Half floats are tone mapped by the image's peak
// (extended Reinhard), sRGB-encoded, and made opaque. Pixels a short buffer lacks stay zero.
std::vector<std::uint8_t> to_rgba8(const rk::decode::DecodedImage& image);

// RGBA8 pixels turned by clockwise quarter turns (taken modulo 4), as the view shows them.
// Pixels a short buffer lacks stay zero.
Rgba8Buffer rotate_rgba_quarter_turns(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t turns);

}  // namespace rk::app
