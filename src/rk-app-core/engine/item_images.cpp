/*
 * Builds small constant RGBA8 pictures and turns decoded images into plain RGBA8 bytes, which a
 * second step can rotate by quarter turns. to_rgba8 copies byte pixels as they are and sends
 * half-float colours one by one through tone_mapped_byte. Conversion and rotation both size their
 * output from width and height, zero-fill it, and then bound their reads by the bytes the input
 * really holds. Nothing is shared between calls.
 */
#include "rk-app-core/engine/item_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rk-decode/thumbnail.h"

namespace rk::app {

using rk::decode::DecodedImage;
using rk::decode::PixelFormat;

DecodedImage placeholder_image(rk::source::MediaKind kind) {
  DecodedImage image;
  image.pixels = rk::decode::PixelBuffer(std::size_t{kPlaceholderWidth} * kPlaceholderHeight * 4);
  std::uint8_t* px = image.pixels.data();
  // The buffer holds 320 x 180 x 4 = 230,400 bytes, a multiple of 4, so i + 3 stays inside it.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    px[i] = 0x18;
    px[i + 1] = 0x18;
    px[i + 2] = 0x1A;
    px[i + 3] = 0xFF;
  }
  image.format_label = rk::source::media_kind_label(kind);
  image.width = image.full_width = kPlaceholderWidth;
  image.height = image.full_height = kPlaceholderHeight;
  return image;
}

std::string_view archive_label(rk::source::ArchiveKind kind) {
  using rk::source::ArchiveKind;
  switch (kind) {
    case ArchiveKind::Zip:
      return "ZIP";
    case ArchiveKind::SevenZ:
      return "7z";
    case ArchiveKind::Tar:
      return "TAR";
    case ArchiveKind::TarGz:
      return "TAR.GZ";
    case ArchiveKind::TarBz2:
      return "TAR.BZ2";
    case ArchiveKind::TarZst:
      return "TAR.ZST";
    case ArchiveKind::TarXz:
      return "TAR.XZ";
    case ArchiveKind::Rar:
      return "RAR";
  }
  // Reached only by a value outside the listed kinds, which gets an empty label.
  return "";
}

DecodedImage archive_marker_image(rk::source::ArchiveKind kind) {
  DecodedImage image;
  image.pixels = rk::decode::PixelBuffer(4);  // zero-filled: transparent black
  image.format_label = archive_label(kind);
  image.width = image.height = image.full_width = image.full_height = 1;
  return image;
}

namespace {

std::uint8_t tone_mapped_byte(float value, float white) {
  // NaN and negative samples become 0 here, so a NaN seen further down can only come from
  // infinity.
  float v = std::isnan(value) || value < 0.0f ? 0.0f : value;
  // A value equal to white lands on 1: for 4 under a white of 4, 4 x (1 + 4/16) / 5 = 1. With
  // white at 1 the curve leaves values unchanged.
  v = v * (1.0f + v / (white * white)) / (1.0f + v);
  // An infinite sample leaves inf / inf behind: it is past every peak, so white.
  const float linear = std::isnan(v) ? 1.0f : std::min(v, 1.0f);
  const float encoded =
      linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  // Adding 0.5 before floor rounds to nearest: 0.53125 encodes to about 0.7556, or 192.7, giving
  // 193. The clamp comes before the cast because converting an out-of-range float to an integer is
  // undefined.
  return static_cast<std::uint8_t>(std::clamp(std::floor(encoded * 255.0f + 0.5f), 0.0f, 255.0f));
}

}  // namespace

std::vector<std::uint8_t> to_rgba8(const DecodedImage& image) {
  const std::size_t count = std::size_t{image.width} * image.height;
  if (image.pixel_format == PixelFormat::Rgba8) {
    std::vector<std::uint8_t> out(count * 4, 0);
    // The smaller size wins, so surplus input bytes are ignored.
    std::memcpy(out.data(), image.pixels.data(), std::min(out.size(), image.pixels.size()));
    return out;
  }
  std::vector<std::uint8_t> out(count * 4, 0);
  // A peak that is no number (or below SDR white) tone maps as SDR white.
  const float white = image.peak > 1.0f ? image.peak : 1.0f;
  // A pixel takes 8 bytes, four halves; a partial one at the end is dropped, so 20 bytes give 2
  // pixels.
  const std::size_t present = std::min(count, image.pixels.size() / 8);
  for (std::size_t i = 0; i < present; ++i) {
    const std::uint8_t* px = &image.pixels[i * 8];
    for (int c = 0; c < 3; ++c) {
      // Low byte first: 0x00, 0x3C reads as 0x3C00, which is 1.0.
      const auto half = static_cast<std::uint16_t>(px[c * 2] | (px[c * 2 + 1] << 8));
      out[i * 4 + c] = tone_mapped_byte(rk::decode::half_to_float(half), white);
    }
    out[i * 4 + 3] = 255;
  }
  return out;
}

Rgba8Buffer rotate_rgba_quarter_turns(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t turns) {
  // Masking equals modulo 4 for unsigned values: 5 turns act as 1.
  turns &= 3;
  const bool swapped = turns % 2 == 1;
  Rgba8Buffer out;
  out.width = swapped ? height : width;
  out.height = swapped ? width : height;
  out.bytes.assign(std::size_t{width} * height * 4, 0);
  const std::size_t present = rgba.size() / 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t from = std::size_t{y} * width + x;
      // Source pixels are visited in rising order, so the first absent one means the rest are
      // absent too.
      if (from >= present) return out;
      std::uint32_t tx = x;
      std::uint32_t ty = y;
      switch (turns) {
        case 1:
          // In a 3 x 2 image the bottom-left pixel (0, 1) goes to tx = 2 - 1 - 1 = 0, ty = 0, the
          // top left.
          tx = height - 1 - y;
          ty = x;
          break;
        case 2:
          tx = width - 1 - x;
          ty = height - 1 - y;
          break;
        case 3:
          tx = y;
          ty = width - 1 - x;
          break;
        default:
          break;
      }
      // The target row stride is out.width, which differs from width after an odd turn.
      std::memcpy(&out.bytes[(std::size_t{ty} * out.width + tx) * 4], &rgba[from * 4], 4);
    }
  }
  return out;
}

}  // namespace rk::app
