#include "rk-decode/profile_conversion.h"

#include <algorithm>
#include <array>
#include <memory>

#include "rk-decode/byte_reader.h"
#include "rk-decode/colour_profile.h"
#include "rk-decode/raster_image.h"

namespace rk::decode {
namespace {

struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// From the embedded profile of the given colour space to sRGB, relative colorimetric with black
// point compensation (the print proofing default: a print profile's black, far lighter than the
// screen's, is mapped onto it); empty when the bytes are not such a profile or the library cannot
// join the two.
TransformHandle transform_to_srgb(std::span<const std::uint8_t> icc, cmsColorSpaceSignature space,
                                  cmsUInt32Number input_format, cmsUInt32Number output_format) {
  // The header names the data colour space at bytes 16 to 19: the RGB profiles of most files
  // are passed over without being parsed.
  if (icc.size() < 20 || read_be32(icc, 16) != space) return {};
  const ProfileHandle source = open_icc_profile(icc);
  if (!source || cmsGetColorSpace(source.get()) != space) return {};
  const ProfileHandle srgb(cmsCreate_sRGBProfile());
  if (!srgb) return {};
  return TransformHandle(cmsCreateTransform(source.get(), input_format, srgb.get(), output_format,
                                            INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_BLACKPOINTCOMPENSATION));
}

// The complement formula of a file without a usable profile: each colour's remaining light times
// the black's.
void cmyk_by_formula(std::span<std::uint8_t> px, CmykSamples samples) {
  const bool inverted = samples == CmykSamples::InvertedInk;
  for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
    std::uint32_t c = px[i], m = px[i + 1], y = px[i + 2], k = px[i + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    px[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    px[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    px[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    px[i + 3] = 255;
  }
}

}  // namespace

bool convert_grey_to_srgb(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> icc) {
  const TransformHandle transform = transform_to_srgb(icc, cmsSigGrayData, TYPE_GRAY_8, TYPE_RGB_8);
  if (!transform) return false;
  // A grey value's sRGB colour, for all 256 values once: a table for each channel.
  std::array<std::uint8_t, 256> grey;
  for (int v = 0; v < 256; ++v) grey[v] = static_cast<std::uint8_t>(v);
  std::array<std::uint8_t, 256 * 3> rgb;
  cmsDoTransform(transform.get(), grey.data(), rgb.data(), 256);
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    rgba[i] = rgb[rgba[i] * 3];
    rgba[i + 1] = rgb[rgba[i + 1] * 3 + 1];
    rgba[i + 2] = rgb[rgba[i + 2] * 3 + 2];
  }
  return true;
}

bool convert_cmyk_to_srgb(std::span<std::uint8_t> pixels, CmykSamples samples,
                          std::span<const std::uint8_t> icc, const std::atomic<bool>* cancel) {
  const cmsUInt32Number input = samples == CmykSamples::InvertedInk ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
  const TransformHandle transform =
      icc.empty() ? TransformHandle() : transform_to_srgb(icc, cmsSigCmykData, input, TYPE_RGB_8);
  if (!transform) {
    cmyk_by_formula(pixels, samples);
    return true;
  }
  // A run of pixels at a time through a small buffer, written back with opaque alpha.
  constexpr std::size_t kRun = 1024;
  std::array<std::uint8_t, kRun * 3> rgb;
  const std::size_t count = pixels.size() / 4;
  for (std::size_t first = 0; first < count; first += kRun) {
    if (cancel_due(first, cancel)) return false;
    const std::size_t n = std::min(kRun, count - first);
    std::uint8_t* px = pixels.data() + first * 4;
    cmsDoTransform(transform.get(), px, rgb.data(), static_cast<cmsUInt32Number>(n));
    for (std::size_t i = 0; i < n; ++i) {
      px[i * 4] = rgb[i * 3];
      px[i * 4 + 1] = rgb[i * 3 + 1];
      px[i * 4 + 2] = rgb[i * 3 + 2];
      px[i * 4 + 3] = 255;
    }
  }
  return true;
}

}  // namespace rk::decode
