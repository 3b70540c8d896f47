#include "rk-decode/raw_decoder.h"

#include <algorithm>
#include <array>

#include "rk-decode/image_build.h"
#include "rk-decode/jpeg_decoder.h"
#include "rk-decode/jpeg_dimensions.h"
#include "rk-decode/orientation.h"
#include "rk-decode/raw_develop.h"
#include "rk-decode/raw_previews.h"

namespace rk::decode {
namespace {

using Result = std::expected<DecodedImage, DecodeError>;

constexpr std::array<std::string_view, 11> kRawExtensions = {
    "arw", "nef", "cr2", "cr3", "dng", "raf", "rw2", "orf", "srw", "pef", "raw"};

// An embedded rendering with a longer side of at least this many pixels stands for the full
// image.
constexpr std::uint32_t kFullSizePreviewSide = 4000;

struct Embedded {
  JpegOutput jpeg;
  std::uint32_t longer_side = 0;
};

// The first candidate, longest first, that decodes. When it will be shown as it is (large
// enough, or a preview will do) it is decoded DCT-scaled into the box; otherwise at full size,
// to stand by while the sensor data is developed.
std::optional<Embedded> first_decodable(std::span<const std::uint8_t> file,
                                        const DecodeInput& input, std::uint32_t orientation) {
  for (const PreviewRange& range : find_embedded_jpegs(file)) {
    const auto jpeg = file.subspan(range.start, range.length());
    const auto size = jpeg_dimensions(jpeg);
    const std::uint32_t side = size ? std::max(size->width, size->height) : 0;
    std::optional<ImageSize> box;
    if (input.max_size && (side >= kFullSizePreviewSide || input.allow_preview)) {
      box = orientation_swaps_sides(orientation)
                ? ImageSize{input.max_size->height, input.max_size->width}
                : *input.max_size;
    }
    auto out = decode_jpeg_rgba(jpeg, box, input.cancel);
    if (!out && cancel_requested(input.cancel)) return std::nullopt;
    if (!out) continue;
    const std::uint32_t longer = std::max(out->full_size.width, out->full_size.height);
    return Embedded{std::move(*out), longer};
  }
  return std::nullopt;
}

Result build_embedded(Embedded embedded, std::uint32_t orientation, const DecodeInput& input,
                      bool is_preview) {
  JpegOutput& jpeg = embedded.jpeg;
  // The camera's rendering carries the RAW file's orientation; its own profile and EXIF are not
  // used.
  return build_decoded_image(std::move(jpeg.pixels), jpeg.width, jpeg.height,
                             ImageBuild{.orientation = orientation,
                                        .format_label = "RAW",
                                        .max_size = input.max_size,
                                        .is_preview = is_preview,
                                        .alpha = AlphaHint::Opaque,
                                        .stored_full_size = jpeg.full_size,
                                        .cancel = input.cancel});
}

}  // namespace

bool is_raw_extension(std::string_view ext) {
  return std::find(kRawExtensions.begin(), kRawExtensions.end(), ext) != kRawExtensions.end();
}

std::expected<DecodedImage, DecodeError> decode_raw(const DecodeInput& input) {
  const std::uint32_t orientation = exif_orientation(input.bytes);
  auto embedded = first_decodable(input.bytes, input, orientation);
  if (!embedded && cancel_requested(input.cancel)) {
    return std::unexpected(DecodeError::cancelled());
  }
  const std::uint32_t side = embedded ? embedded->longer_side : 0;
  if (embedded && (side >= kFullSizePreviewSide || input.allow_preview)) {
    return build_embedded(std::move(*embedded), orientation, input,
                          side < kFullSizePreviewSide && input.allow_preview);
  }

  auto developed = develop_raw_on_thread(input.bytes, input.cancel);
  if (!developed && cancel_requested(input.cancel)) {
    return std::unexpected(DecodeError::cancelled());
  }
  if (developed && std::max(developed->width, developed->height) >= side) {
    // The development is upright already.
    return new_decoded_image(std::move(developed->pixels), developed->width, developed->height, 1,
                             "RAW", input.max_size, false, input.cancel);
  }
  // A failed or smaller development falls back to the camera's rendering, marked as a preview so
  // the caller can tell that it is not the full image.
  if (embedded) return build_embedded(std::move(*embedded), orientation, input, true);
  return std::unexpected(DecodeError::corrupt("no decodable embedded preview and demosaic failed"));
}

}  // namespace rk::decode
