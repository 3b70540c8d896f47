#pragma once
// The raster formats the common-format decoders know, and the content sniff that picks one
// from a file's leading bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rk::decode {

enum class ImageFormat {
  Png,
  Jpeg,
  Gif,
  WebP,
  Pnm,
  Tiff,
  Tga,
  Dds,
  Bmp,
  Ico,
  Hdr,
  OpenExr,
  Farbfeld,
  Avif,
  Qoi,
  Pcx,
};

// The format whose signature the bytes begin with (24 signatures tried in a fixed order;
// classic TIFF and BigTIFF alike give Tiff).
// TGA and PCX have none: TGA is reached only through its extension, PCX never.
std::optional<ImageFormat> guess_image_format(std::span<const std::uint8_t> bytes);

// Whether the common-format decoder takes the format: all but Jpeg, Avif and Pcx.
bool is_accepted_common_format(ImageFormat format);

// The label a fallback success takes for a guessed format ("PNG", "JPEG", "GIF", "WebP",
// "TIFF", "BMP"); none for the other formats, which keep the fallback decoder's label.
std::optional<std::string_view> relabel_format(ImageFormat format);

}  // namespace rk::decode
