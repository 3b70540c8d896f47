#pragma once
// How decoders turn their RGBA8 pixels into a DecodedImage: the general form of
// new_decoded_image, with what a decoder may know beyond the pixels. Callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "rk-decode/decoded_image.h"
#include "rk-decode/lanczos_resize.h"

namespace rk::decode {

struct ImageBuild {
  std::uint32_t orientation = 1;
  std::string_view format_label;
  std::optional<ImageSize> max_size;
  bool is_preview = false;
  AlphaHint alpha = AlphaHint::Unknown;
  // Set when the decoder already produced a reduced image (JPEG DCT scaling): the stored size
  // of the full image. The result then has exactly the size and full size that the full-size
  // pixels would have given.
  std::optional<ImageSize> stored_full_size;
  // The decode's cancel flag: read between the bands of the downscale and of the orientation.
  const std::atomic<bool>* cancel = nullptr;
};

// Checks the buffer, scales into max_size in the stored orientation (the cheaper side of the
// rotation) and then turns the result upright, so the image costs one orientation copy of the
// smaller buffer. A raised cancel flag stops either pass: "cancelled".
std::expected<DecodedImage, DecodeError> build_decoded_image(PixelBuffer pixels,
                                                             std::uint32_t width,
                                                             std::uint32_t height,
                                                             const ImageBuild& build);

}  // namespace rk::decode
