#pragma once
// The picture the offline tools build on the CPU and write: a SheetImage (straight-alpha RGBA8,
// rows without padding, the layout of a HudBitmap), the gradient it starts from, the blending
// of HUD pictures onto it, and the checked PNG encoding every screenshot mode writes through.
//
//   SheetImage sheet = gradient_backdrop(1512, 900, pack_rgba(216, 176, 112),
//                                        pack_rgba(90, 143, 208), true);
//   blend_tile(sheet, bitmap, 56, 56);
//   if (auto written = write_sheet_png(sheet, "hud-gallery.png"); !written) ...

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rk-hud/hud_bitmap.h"

namespace rk::app {

using SheetImage = rk::hud::HudBitmap;

// Opaque; each channel round((1 - t) x start + t x end) with t = y / height, or the mean of
// x / width and y / height when diagonal. Colours hold red in their lowest byte.
SheetImage gradient_backdrop(std::uint32_t width, std::uint32_t height, std::uint32_t start,
                             std::uint32_t end, bool diagonal);

// The bitmap over the sheet with its top-left corner at (x, y): each pixel's colour mixed by its
// alpha, pixels outside the sheet skipped; the sheet's alpha stays as it is.
void blend_tile(SheetImage& sheet, const rk::hud::HudBitmap& bitmap, std::int64_t x,
                std::int64_t y);

// The checks and texts of an encoding: a zero side gives `invalid_size`; a width above 2^29 - 1
// or a buffer that is not width x height x 4 bytes gives "could not build pixmap"; an encoder
// failure "PNG encode: {}".
std::expected<std::vector<std::uint8_t>, std::string> encode_checked_png(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    std::string_view invalid_size);

// Writes the bytes whole in place of any file at path; the text of the operating system's
// failure. An empty path names no file and fails as a missing one does.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

// The GPU screenshots' writer: "invalid size", and a write failure as the system's text alone.
std::expected<void, std::string> write_shot_png(std::span<const std::uint8_t> rgba,
                                                std::uint32_t width, std::uint32_t height,
                                                const std::filesystem::path& path);

// The gallery's writer: "invalid sheet size", and a write failure as "writing {}: {}".
std::expected<void, std::string> write_sheet_png(const SheetImage& sheet,
                                                 const std::filesystem::path& path);

}  // namespace rk::app
