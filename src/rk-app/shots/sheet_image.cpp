/*
 * Paints RGBA pictures in memory and turns them into PNG files. gradient_backdrop makes a sheet
 * and blend_tile changes it in place, so tiles drawn later cover earlier ones. Both PNG writers
 * check and encode the whole picture before write_whole_file touches the disk, so a refused
 * picture leaves an existing file as it was. They differ only in their error texts.
 */
#include "rk-app/shots/sheet_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "rk-decode/png_encoder.h"
#include "rk-platform/files.h"
#include "rk-platform/io_error.h"

namespace rk::app {

namespace {

std::uint8_t rounded_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

// The widest row of 4-byte pixels whose size fits a signed 32-bit integer: 536,870,911 x 4 =
// 2,147,483,644.
constexpr std::uint32_t kMaxPixmapWidth = 536'870'911;  // 2^29 - 1

}  // namespace

SheetImage gradient_backdrop(std::uint32_t width, std::uint32_t height, std::uint32_t start,
                             std::uint32_t end, bool diagonal) {
  SheetImage sheet;
  sheet.width = width;
  sheet.height = height;
  // Widened first so the product is not cut to 32 bits. The fill sets every alpha to 255, and the
  // loop writes colours only. With a zero side the loop body never runs, so nothing is divided by
  // zero.
  sheet.pixels.assign(std::size_t{width} * height * 4, 255);
  const float from[3] = {float(rk::hud::red_of(start)), float(rk::hud::green_of(start)),
                         float(rk::hud::blue_of(start))};
  const float to[3] = {float(rk::hud::red_of(end)), float(rk::hud::green_of(end)),
                       float(rk::hud::blue_of(end))};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Divided by the height, not height - 1, so the end colour is approached but not reached:
      // four rows give 0, 1/4, 1/2 and 3/4.
      const float down = float(y) / float(height);
      const float t = diagonal ? (float(x) / float(width) + down) / 2 : down;
      std::uint8_t* pixel = &sheet.pixels[(std::size_t{y} * width + x) * 4];
      for (int c = 0; c < 3; ++c) pixel[c] = rounded_byte((1 - t) * from[c] + t * to[c]);
    }
  }
  return sheet;
}

void blend_tile(SheetImage& sheet, const rk::hud::HudBitmap& bitmap, std::int64_t x,
                std::int64_t y) {
  for (std::uint32_t row = 0; row < bitmap.height; ++row) {
    // Signed 64-bit, so a tile may start above the sheet: at y = -1 its row 0 is skipped and its
    // row 1 lands on sheet row 0.
    const std::int64_t sy = y + row;
    if (sy < 0 || sy >= std::int64_t{sheet.height}) continue;
    for (std::uint32_t column = 0; column < bitmap.width; ++column) {
      const std::int64_t sx = x + column;
      // Tested per column, because an index alone would put a pixel left of the sheet at the end
      // of the row above.
      if (sx < 0 || sx >= std::int64_t{sheet.width}) continue;
      const std::uint8_t* from = &bitmap.pixels[(std::size_t{row} * bitmap.width + column) * 4];
      const float a = float(from[3]) / 255.0f;
      if (a <= 0) continue;
      std::uint8_t* to = &sheet.pixels[(std::size_t(sy) * sheet.width + std::size_t(sx)) * 4];
      // Mixed on the stored bytes, without conversion to linear light: 100 under 50 at alpha 51 (a
      // = 0.2) gives 80 + 10 = 90.
      for (int c = 0; c < 3; ++c) to[c] = rounded_byte(float(to[c]) * (1 - a) + float(from[c]) * a);
    }
  }
}

std::expected<std::vector<std::uint8_t>, std::string> encode_checked_png(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    std::string_view invalid_size) {
  // Comes first, so a zero side gets the caller's text even when the empty buffer would match the
  // size.
  if (width == 0 || height == 0) return std::unexpected(std::string(invalid_size));
  // The width test runs before the product and bounds it: below 2^29 x 2^32 x 4 = 2^63, which a
  // 64-bit size_t holds.
  if (width > kMaxPixmapWidth || rgba.size() != std::size_t{width} * height * 4) {
    return std::unexpected(std::string("could not build pixmap"));
  }
  auto png = rk::decode::encode_png(rgba, width, height);
  if (!png) return std::unexpected(fmt::format("PNG encode: {}", png.error()));
  return std::move(*png);
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes) {
  if (path.empty()) return std::unexpected(rk::platform::IoError::from_errno(ENOENT).text());
  if (auto written = rk::platform::replace_file_atomically(path, bytes); !written) {
    // The system's own text, without the name of the call that failed.
    const rk::platform::IoError& error = written.error();
    // Without a system code there is nothing to rebuild the text from, so the error's own text is
    // used.
    return std::unexpected(error.os_code()
                               ? rk::platform::IoError::from_errno(*error.os_code()).text()
                               : error.text());
  }
  return {};
}

std::expected<void, std::string> write_shot_png(std::span<const std::uint8_t> rgba,
                                                std::uint32_t width, std::uint32_t height,
                                                const std::filesystem::path& path) {
  auto png = encode_checked_png(rgba, width, height, "invalid size");
  if (!png) return std::unexpected(png.error());
  return write_whole_file(path, *png);
}

std::expected<void, std::string> write_sheet_png(const SheetImage& sheet,
                                                 const std::filesystem::path& path) {
  auto png = encode_checked_png(sheet.pixels, sheet.width, sheet.height, "invalid sheet size");
  if (!png) return std::unexpected(png.error());
  // Only a failed write names the path; size and encoding errors return above without it.
  if (auto written = write_whole_file(path, *png); !written) {
    return std::unexpected(fmt::format("writing {}: {}", path.string(), written.error()));
  }
  return {};
}

}  // namespace rk::app
