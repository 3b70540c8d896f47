#include "rk-decode/system_imaging_decoder.h"

#include <fmt/format.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>

#include "rk-decode/colour_description.h"
#include "rk-decode/colour_profile.h"
#include "rk-decode/half_float.h"
#include "rk-decode/hdr_signal.h"
#include "rk-decode/heif_brand.h"
#include "rk-decode/heif_canvas.h"
#include "rk-decode/image_format.h"
#include "rk-decode/jpeg_decoder.h"
#include "rk-decode/jpeg_dimensions.h"
#include "rk-decode/lanczos_resize.h"
#include "rk-decode/png_chunk_check.h"
#include "rk-decode/raster_image.h"
#include "rk-platform/linux_texts.h"

namespace rk::decode {
namespace {

using platform::SystemImage;
using Result = std::expected<DecodedImage, DecodeError>;

DecodeError imaging_error(const platform::ImagingError& e) {
  if (e.no_codec) return DecodeError::corrupt(std::string(platform::texts::kSystemImagingNoCodec));
  return DecodeError::corrupt(
      fmt::format(fmt::runtime(platform::texts::kSystemImagingFailure), e.message));
}

std::expected<SystemImage, DecodeError> open_image(std::span<const std::uint8_t> bytes) {
  auto image = SystemImage::open(bytes);
  if (!image) return std::unexpected(imaging_error(image.error()));
  return std::move(*image);
}

// Frame 0 (or a thumbnail) as RGBA8, refused before allocation when it is too large.
std::expected<PixelBuffer, DecodeError> rgba8_pixels(const SystemImage& image,
                                                     const std::atomic<bool>* cancel) {
  if (auto refusal = refuse_size(image.width(), image.height())) {
    return std::unexpected(std::move(*refusal));
  }
  PixelBuffer pixels(static_cast<std::size_t>(image.width()) * image.height() * 4);
  if (auto copied = image.copy_rgba8(pixels, cancel); !copied) {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    return std::unexpected(imaging_error(copied.error()));
  }
  return pixels;
}

const ColourTransform& adobe_rgb_colour() {
  static const ColourTransform colour = [] {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    const ColourTransform c = colour_transform_from_profile(profile);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return c;
  }();
  return colour;
}

// PQ and HLG stills: linear light with sRGB primaries (1.0 = SDR white), resampled in float when
// a box asks for it, kept as half floats.
Result decode_hdr(const DecodeInput& input, const NclxColour& nclx, std::string_view label) {
  auto image = open_image(input.bytes);
  if (!image) return std::unexpected(std::move(image.error()));
  const std::uint32_t width = image->width(), height = image->height();
  if (width == 0 || height == 0) return std::unexpected(DecodeError::corrupt("bad HDR buffer"));
  // The result holds 8 bytes a pixel; the float samples twice that until they are converted.
  if (auto refusal = refuse_size(width, height, 8)) return std::unexpected(std::move(*refusal));
  std::vector<float> samples(static_cast<std::size_t>(width) * height * 4);
  if (auto copied = image->copy_rgba_float(samples, input.cancel); !copied) {
    if (cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
    return std::unexpected(imaging_error(copied.error()));
  }
  hdr_signal_to_linear(samples, nclx);

  std::uint32_t out_width = width, out_height = height;
  if (input.max_size) {
    const double scale = std::min({static_cast<double>(input.max_size->width) / width,
                                   static_cast<double>(input.max_size->height) / height, 1.0});
    if (scale < 0.999) {
      auto side = [scale](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::clamp(std::round(v * scale), 1.0, 4'294'967'295.0));
      };
      out_width = side(width);
      out_height = side(height);
      auto resized = resize_rgba32f(samples, width, height, out_width, out_height, input.cancel);
      if (!resized) {
        if (cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
        return std::unexpected(DecodeError::corrupt(std::move(resized.error())));
      }
      samples = std::move(*resized);
    }
  }

  DecodedImage decoded;
  decoded.peak = rgb_peak(samples);
  decoded.pixels = PixelBuffer(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint16_t half = float_to_half(samples[i]);
    std::memcpy(&decoded.pixels[i * 2], &half, 2);
  }
  decoded.pixel_format = PixelFormat::Rgba16F;
  decoded.format_label = label;
  decoded.width = out_width;
  decoded.height = out_height;
  decoded.full_width = width;
  decoded.full_height = height;
  return decoded;
}

// The embedded thumbnail as a preview that knows the size of the image it stands for; none on
// any failure.
std::optional<DecodedImage> decode_thumbnail(const DecodeInput& input, std::string_view label) {
  auto image = SystemImage::open(input.bytes);
  if (!image) return std::nullopt;
  auto thumb = image->thumbnail();
  if (!thumb) return std::nullopt;
  auto pixels = rgba8_pixels(*thumb, input.cancel);
  if (!pixels) return std::nullopt;
  auto decoded = new_decoded_image(std::move(*pixels), thumb->width(), thumb->height(), 1, label,
                                   input.max_size, true);
  if (!decoded) return std::nullopt;
  decoded->full_width = image->width();
  decoded->full_height = image->height();
  decoded->colour = heif_colour_from_boxes(input.bytes).value_or(ColourTransform::identity());
  return std::move(*decoded);
}

Result decode_ordinary(const DecodeInput& input, std::string_view label) {
  auto image = open_image(input.bytes);
  if (!image) return std::unexpected(std::move(image.error()));
  auto boxes = heif_colour_from_boxes(input.bytes);
  const ColourTransform colour = boxes ? *boxes : system_imaging_colour_contexts(*image);
  auto pixels = rgba8_pixels(*image, input.cancel);
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  auto decoded = new_decoded_image(std::move(*pixels), image->width(), image->height(), 1, label,
                                   input.max_size, false, input.cancel);
  if (decoded) decoded->colour = colour;
  return decoded;
}

}  // namespace

ColourTransform system_imaging_colour_contexts(const SystemImage& image) {
  for (const auto& context : image.colour_contexts()) {
    if (context.kind == platform::ImagingColourContext::Kind::IccProfile) {
      return colour_transform_from_icc(context.profile);
    }
    if (context.exif_colour_space == 2 && adobe_rgb_colour().needs_conversion) {
      return adobe_rgb_colour();
    }
  }
  return ColourTransform::identity();
}

std::expected<DecodedImage, DecodeError> decode_system_imaging(const DecodeInput& input) {
  // The system's JPEG codec has no limit on progressive scans, each of which costs a pass over
  // the image: a JPEG the JPEG decoder refused for its scan count is refused here too, so the
  // fallback does not undo that protection.
  if (sniff_jpeg(input.bytes) && jpeg_scan_count(input.bytes) > kJpegMaxScans) {
    return std::unexpected(DecodeError::corrupt(
        fmt::format("too many progressive scans (more than {})", kJpegMaxScans)));
  }
  // Its HEIF reader is libheif too: a grid or overlay canvas the HEIF decoder refuses for its
  // size is refused here as well.
  const auto brand = sniff_heif_brand(input.bytes);
  if (const auto canvas = brand ? heif_derived_canvas(input.bytes) : std::nullopt) {
    if (auto refusal = refuse_size(canvas->width, canvas->height)) {
      return std::unexpected(std::move(*refusal));
    }
  }
  // Its PNG reader is libpng too: a PNG whose chunks declare more than the file holds, refused by
  // the PNG decoder before libpng allocates the length, is refused here as well.
  if (guess_image_format(input.bytes) == ImageFormat::Png && !png_header_chunks_fit(input.bytes)) {
    return std::unexpected(DecodeError::corrupt(kPngUnexpectedEnd));
  }
  const std::string_view label = brand.value_or("HEIF");
  if (const auto nclx = first_nclx(input.bytes); nclx && is_pq_or_hlg(nclx->transfer)) {
    return decode_hdr(input, *nclx, label);
  }
  if (input.allow_preview) {
    if (auto preview = decode_thumbnail(input, label)) return std::move(*preview);
    if (cancel_requested(input.cancel)) return std::unexpected(DecodeError::cancelled());
  }
  return decode_ordinary(input, label);
}

}  // namespace rk::decode
