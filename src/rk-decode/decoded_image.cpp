/*
 * Turns stored RGBA8 pixels into a finished DecodedImage: check the buffer, pick the target size
 * on the upright image, resize in the stored orientation, then orient. The short entry point only
 * fills an ImageBuild and hands over to the full one. The pixel buffer moves from step to step,
 * and width and height change with it.
 */
#include "rk-decode/decoded_image.h"

#include <fmt/format.h>

#include "rk-decode/fit_within.h"
#include "rk-decode/image_build.h"
#include "rk-decode/orientation.h"

namespace rk::decode {

std::expected<DecodedImage, DecodeError> build_decoded_image(PixelBuffer pixels,
                                                             std::uint32_t width,
                                                             std::uint32_t height,
                                                             const ImageBuild& build) {
  // Must come before the length check, which an empty buffer would pass for 0 x 5.
  if (width == 0 || height == 0) return std::unexpected(DecodeError::corrupt("zero-size image"));
  // The cast makes the product 64-bit; in 32 bits 32768 x 32768 x 4 would wrap to 0.
  if (pixels.size() != static_cast<std::uint64_t>(width) * height * 4) {
    return std::unexpected(DecodeError::corrupt(
        fmt::format("pixel buffer {} != {}x{}x4", pixels.size(), width, height)));
  }
  const bool swaps = orientation_swaps_sides(build.orientation);
  const ImageSize stored_full = build.stored_full_size.value_or(ImageSize{width, height});
  const ImageSize upright_full =
      swaps ? ImageSize{stored_full.height, stored_full.width} : stored_full;

  // The target size is decided on the upright full image, then mapped back to the stored
  // orientation, where the resampling runs.
  ImageSize stored_target{width, height};
  if (build.max_size) {
    const ImageSize upright = fitted_size(upright_full.width, upright_full.height,
                                          build.max_size->width, build.max_size->height);
    // 400 x 200 stored with orientation 6 is 200 x 400 upright; a 100 x 100 box gives 50 x 100, so
    // the stored target is 100 x 50.
    stored_target = swaps ? ImageSize{upright.height, upright.width} : upright;
  }
  if (stored_target.width != width || stored_target.height != height) {
    auto resized = resize_rgba8(pixels, width, height, stored_target.width, stored_target.height,
                                build.alpha, build.cancel);
    if (!resized) {
      // The resize error is only a text, so the flag is read again to tell a cancelled resize from
      // a failed one.
      if (cancel_requested(build.cancel)) return std::unexpected(DecodeError::cancelled());
      return std::unexpected(DecodeError::corrupt(std::move(resized.error())));
    }
    pixels = std::move(*resized);
    width = stored_target.width;
    height = stored_target.height;
  }
  if (build.orientation >= 2 && build.orientation <= 8) {
    auto upright = orient_rgba(pixels, width, height, build.orientation, build.cancel);
    // Both sides are nonzero by now, so an empty result is taken as a cancelled run.
    if (upright.pixels.empty()) return std::unexpected(DecodeError::cancelled());
    pixels = std::move(upright.pixels);
    width = upright.width;
    height = upright.height;
  }

  DecodedImage image;
  image.pixels = std::move(pixels);
  image.format_label = build.format_label;
  image.width = width;
  image.height = height;
  // Taken from the size before the downscale, not from the pixels now held.
  image.full_width = upright_full.width;
  image.full_height = upright_full.height;
  image.is_preview = build.is_preview;
  return image;
}

std::expected<DecodedImage, DecodeError> new_decoded_image(
    PixelBuffer pixels, std::uint32_t width, std::uint32_t height, std::uint32_t orientation,
    std::string_view format_label, std::optional<ImageSize> max_size, bool is_preview,
    const std::atomic<bool>* cancel) {
  return build_decoded_image(std::move(pixels), width, height,
                             ImageBuild{.orientation = orientation,
                                        .format_label = format_label,
                                        .max_size = max_size,
                                        .is_preview = is_preview,
                                        .alpha = AlphaHint::Unknown,
                                        .stored_full_size = std::nullopt,
                                        .cancel = cancel});
}

}  // namespace rk::decode
