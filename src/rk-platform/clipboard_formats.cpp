/*
 * Turns one copied picture or file name into the byte forms that pasting programs ask for, with no
 * state kept between calls. Both bitmap forms go through write_dibv5, which fills memory the
 * caller has already sized, so the image/bmp file is the bare block with 14 bytes in front. The
 * PNG is encoded by libpng from a copy without alpha, and is the one form whose making can report
 * an error. The two file forms wrap the same file_uri result in different framing.
 */
#include "clipboard_formats.h"

#include <png.h>

#include <cstring>

#include "file_uri.h"

namespace rk::platform {

namespace {

constexpr std::size_t kDibHeaderSize = 124;
constexpr std::size_t kBmpFileHeaderSize = 14;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // "BGRs" in memory

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Little-endian whatever the machine's own order: 124 is stored as 7C 00 00 00.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes the DIBV5 header and the pixels at out (which holds 124 + w x h x 4 bytes).
void write_dibv5(std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                 std::span<const std::uint8_t> rgba) {
  // Fields not set below must read as zero, among them the compression at offset 16, where 0 means
  // plain uncompressed pixels.
  std::memset(out, 0, kDibHeaderSize);
  put_u32(out + 0, kDibHeaderSize);
  put_u32(out + 4, width);
  put_u32(out + 8, height);  // positive: rows stored bottom-up
  put_u16(out + 12, 1);
  put_u16(out + 14, 32);
  put_u32(out + 20, static_cast<std::uint32_t>(std::uint64_t{width} * height * 4));
  put_u32(out + 56, kLcsSrgb);
  std::uint8_t* pixel = out + kDibHeaderSize;
  const std::size_t row_bytes = std::size_t{width} * 4;
  // Counts down without letting the unsigned y pass below zero: height 2 gives rows 1 and 0,
  // height 0 gives none.
  for (std::uint32_t y = height; y-- > 0;) {
    const std::uint8_t* source = rgba.data() + y * row_bytes;
    for (std::uint32_t x = 0; x < width; ++x, source += 4, pixel += 4) {
      pixel[0] = source[2];
      pixel[1] = source[1];
      pixel[2] = source[0];
      // The source alpha is ignored, so a fully transparent white pixel becomes opaque white.
      pixel[3] = 255;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> dibv5_block(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> block(kDibHeaderSize + std::size_t{width} * height * 4);
  write_dibv5(block.data(), width, height, rgba);
  return block;
}

std::vector<std::uint8_t> bmp_file(std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> rgba) {
  const std::uint64_t size =
      kBmpFileHeaderSize + kDibHeaderSize + std::uint64_t{width} * height * 4;
  std::vector<std::uint8_t> file(size);
  file[0] = 'B';
  file[1] = 'M';
  // The field has 32 bits; a larger file gets 0 there. A 2 x 2 picture gives 14 + 124 + 16 = 154.
  put_u32(&file[2], size > UINT32_MAX ? 0 : static_cast<std::uint32_t>(size));
  put_u32(&file[10], kBmpFileHeaderSize + kDibHeaderSize);  // where the pixels start
  write_dibv5(file.data() + kBmpFileHeaderSize, width, height, rgba);
  return file;
}

std::expected<std::vector<std::uint8_t>, std::string> png_file(std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::span<const std::uint8_t> rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  // Written as RGB: libpng drops the alpha channel, so the picture is opaque as in the bitmap.
  image.format = PNG_FORMAT_RGB;
  // Three bytes a pixel with no padding between rows, which is what the row stride of 0 in the
  // calls below tells libpng.
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
    std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
  }
  // With no output buffer the first call only works out the size needed; the second one writes
  // into a buffer of that size.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    std::string text = std::string("png: ") + image.message;
    png_image_free(&image);
    return std::unexpected(text);
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) {
    std::string text = std::string("png: ") + image.message;
    png_image_free(&image);
    return std::unexpected(text);
  }
  // The second call sets size to the bytes really written, so nothing is left over after the end
  // of the PNG.
  out.resize(size);
  return out;
}

std::string uri_list(const std::filesystem::path& file) { return file_uri(file) + "\r\n"; }

// Unlike uri_list, no line end follows the URI.
std::string gnome_copied_files(const std::filesystem::path& file) {
  return "copy\n" + file_uri(file);
}

}  // namespace rk::platform
