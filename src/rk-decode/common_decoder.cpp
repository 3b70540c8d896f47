/*
 * Decodes an image of a given raster format into a finished picture with its colour description.
 * The EXIF orientation is read before the pixels, because it decides which way round the size
 * limit applies to the stored picture. The format's decoder then yields a raster, a grey profile
 * is applied to its pixels, and build_decoded_image takes those over; the colour description is
 * attached last. The caller's format is taken as given, and the cancel flag goes to both the
 * decoder and the build step.
 */
#include "rk-decode/common_decoder.h"

#include "rk-decode/colour_description.h"
#include "rk-decode/image_build.h"
#include "rk-decode/orientation.h"
#include "rk-decode/profile_conversion.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {

std::string_view common_format_label(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::WebP:
      return "WebP";
    case ImageFormat::Pnm:
      return "PNM";
    case ImageFormat::Tiff:
      return "TIFF";
    case ImageFormat::Tga:
      return "TGA";
    case ImageFormat::Dds:
      return "DDS";
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Ico:
      return "ICO";
    case ImageFormat::Hdr:
      return "HDR";
    case ImageFormat::OpenExr:
      return "EXR";
    case ImageFormat::Farbfeld:
      return "farbfeld";
    case ImageFormat::Qoi:
      return "QOI";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Avif:
      return "AVIF";
    case ImageFormat::Pcx:
      return "PCX";
  }
  // Reached only by a value that is none of the enumerators above. With no default case, compilers
  // can warn when a new format lacks a label.
  return "image";
}

namespace {

// The formats whose EXIF orientation turns the picture upright.
bool takes_exif_orientation(ImageFormat format) {
  // For other formats decode_common uses orientation 1, so the picture stays as stored.
  return format == ImageFormat::Tiff || format == ImageFormat::WebP || format == ImageFormat::Png;
}

// The PNG decoder may fit the pixels into the box while it decodes them: the box it is given is
// the stored picture's (the upright box turned for an orientation of 5..8).
RasterResult decode_raster(std::span<const std::uint8_t> bytes, ImageFormat format,
                           std::optional<ImageSize> max_size, const std::atomic<bool>* cancel) {
  // Only the PNG decoder receives the box. The others decode at their own size and leave the
  // fitting to build_decoded_image, which gets the limit as well.
  switch (format) {
    case ImageFormat::Png:
      return decode_png_raster(bytes, max_size, cancel);
    case ImageFormat::Gif:
      return decode_gif_raster(bytes, cancel);
    case ImageFormat::WebP:
      return decode_webp_raster(bytes, cancel);
    case ImageFormat::Pnm:
      return decode_pnm_raster(bytes, cancel);
    case ImageFormat::Tiff:
      return decode_tiff_raster(bytes, cancel);
    case ImageFormat::Tga:
      return decode_tga_raster(bytes, cancel);
    case ImageFormat::Dds:
      return decode_dds_raster(bytes, cancel);
    case ImageFormat::Bmp:
      return decode_bmp_raster(bytes, cancel);
    case ImageFormat::Ico:
      return decode_ico_raster(bytes, cancel);
    case ImageFormat::Hdr:
      return decode_hdr_raster(bytes, cancel);
    case ImageFormat::OpenExr:
      return decode_exr_raster(bytes, cancel);
    case ImageFormat::Farbfeld:
      return decode_farbfeld_raster(bytes, cancel);
    case ImageFormat::Qoi:
      return decode_qoi_raster(bytes, cancel);
    case ImageFormat::Jpeg:
    case ImageFormat::Avif:
    case ImageFormat::Pcx:
      break;
  }
  return std::unexpected(DecodeError::unsupported());
}

}  // namespace

// Errors from the decoder and from the build step are handed back unchanged.
std::expected<DecodedImage, DecodeError> decode_common(std::span<const std::uint8_t> bytes,
                                                       ImageFormat format,
                                                       std::optional<ImageSize> max_size,
                                                       const std::atomic<bool>* cancel) {
  if (!is_accepted_common_format(format)) return std::unexpected(DecodeError::unsupported());
  const std::uint32_t orientation = takes_exif_orientation(format) ? exif_orientation(bytes) : 1;
  std::optional<ImageSize> stored_box = max_size;
  if (max_size && orientation_swaps_sides(orientation)) {
    // The caller's box is meant for the upright picture. With orientation 6, a limit 300 wide and
    // 200 high becomes 200 wide and 300 high for the stored pixels. The build step below still
    // gets the unturned max_size, since it also gets the orientation.
    stored_box = ImageSize{max_size->height, max_size->width};
  }
  auto raster = decode_raster(bytes, format, stored_box, cancel);
  if (!raster) return std::unexpected(std::move(raster.error()));
  // A grey profile is applied to the pixels here; an RGB one is the renderer's to apply.
  if (raster->icc)
    convert_grey_to_srgb({raster->pixels.data(), raster->pixels.size()}, *raster->icc);
  // Only the pixels are moved out, so the raster's profile and colour can still be read
  // afterwards. Any work on the raster's pixels has to happen before this call. A PNG raster may
  // already be reduced to the box, which is why the full size is passed beside its width and
  // height.
  auto image = build_decoded_image(std::move(raster->pixels), raster->width, raster->height,
                                   ImageBuild{.orientation = orientation,
                                              .format_label = common_format_label(format),
                                              .max_size = max_size,
                                              .is_preview = false,
                                              .alpha = raster->alpha,
                                              .stored_full_size = raster->full_size,
                                              .cancel = cancel});
  if (!image) return image;
  // A profile takes precedence over the colour the decoder reported, even when it proves unusable
  // and gives the identity. A grey profile gives the identity here too, so the conversion already
  // made in the pixels is not applied a second time by the renderer.
  if (raster->icc) {
    image->colour = colour_transform_from_icc(*raster->icc);
  } else if (raster->colour) {
    image->colour = *raster->colour;
  }
  return image;
}

}  // namespace rk::decode
