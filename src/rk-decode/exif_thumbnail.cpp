/*
 * Extracts the JPEG thumbnail from a file's parsed EXIF and decodes it into a preview image. The
 * fields come from parse_exif; the thumbnail's bytes are then cut from the located block, or
 * requested from Exiv2 when no block was kept. Its declared size is checked before decoding and
 * its decoded size after, and the pixels go to the image builder with the main image's
 * orientation. Any step that yields nothing ends the whole attempt with none.
 */
#include "rk-decode/exif_thumbnail.h"

#include "rk-decode/exif_parse.h"
#include "rk-decode/image_build.h"
#include "rk-decode/jpeg_decoder.h"
#include "rk-decode/jpeg_dimensions.h"

namespace rk::decode {
namespace {

// The first value of an IFD1 field of type BYTE, SHORT or LONG.
std::optional<std::uint64_t> thumbnail_field(const Exiv2::ExifData& data, std::uint16_t tag) {
  for (const auto& datum : data) {
    if (datum.tag() != tag || std::string_view(datum.ifdName()) != "IFD1" || datum.count() == 0)
      continue;
    const auto type = datum.typeId();
    if (type != Exiv2::unsignedByte && type != Exiv2::unsignedShort &&
        type != Exiv2::unsignedLong) {
      continue;
    }
    const long v = datum.toLong(0);
    // Where long is 32 bits, a large LONG value can come out negative; it is refused before the
    // cast could make it a huge offset.
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> thumbnail_bytes(const ParsedExif& exif) {
  const auto block = exif.block.bytes();
  if (block.empty()) {
    // Exiv2 read the container itself: it has kept the thumbnail's bytes.
    const Exiv2::ExifThumbC thumb(exif.data);
    // Thumbnails can also be stored as uncompressed TIFF strips, which the JPEG decoder further on
    // cannot take.
    if (std::string(thumb.mimeType()) != "image/jpeg") return std::nullopt;
    const Exiv2::DataBuf buf = thumb.copy();
    if (buf.size_ <= 0) return std::nullopt;
    return std::vector<std::uint8_t>(buf.pData_, buf.pData_ + buf.size_);
  }
  // Tags 0x0201 and 0x0202 give the JPEG's offset, counted from the block's start, and its length.
  const auto offset = thumbnail_field(exif.data, 0x0201);
  const auto length = thumbnail_field(exif.data, 0x0202);
  // The offset is tested first so the subtraction cannot wrap. In a block of 1000 bytes, offset
  // 900 with length 200 fails, as only 100 bytes remain.
  if (!offset || !length || *offset > block.size() || *length > block.size() - *offset) {
    return std::nullopt;
  }
  const auto bytes = block.subspan(*offset, *length);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

std::optional<DecodedImage> decode_exif_thumbnail(std::span<const std::uint8_t> file) {
  const auto exif = parse_exif(file);
  if (!exif) return std::nullopt;
  const auto bytes = thumbnail_bytes(*exif);
  if (!bytes) return std::nullopt;
  // Reads the declared size from the compressed bytes, so an oversized thumbnail is refused before
  // pixels are decoded for it.
  const auto declared = jpeg_dimensions(*bytes);
  if (!declared || declared->width > kMaxExifThumbnailSide ||
      declared->height > kMaxExifThumbnailSide)
    return std::nullopt;
  auto jpeg = decode_jpeg_rgba(*bytes);
  if (!jpeg) return std::nullopt;
  if (jpeg->width < kMinExifThumbnailSide || jpeg->height < kMinExifThumbnailSide) {
    return std::nullopt;
  }
  auto image = build_decoded_image(std::move(jpeg->pixels), jpeg->width, jpeg->height,
                                   ImageBuild{.orientation = orientation_field(*exif),
                                              .format_label = "JPEG",
                                              .max_size = std::nullopt,
                                              .is_preview = true,
                                              .alpha = AlphaHint::Opaque,
                                              .stored_full_size = std::nullopt});
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace rk::decode
