// Fuzz target: the EXIF reader: the block located in its container (JPEG, TIFF, WebP, PNG, or
// Exiv2's own container readers), every field as display text, the orientation, and the
// embedded thumbnail decoded.

#include <cstddef>
#include <cstdint>

#include "rk-decode/exif_fields.h"
#include "rk-decode/exif_parse.h"
#include "rk-decode/exif_thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto exif = rk::decode::parse_exif(bytes)) (void)rk::decode::orientation_field(*exif);
  (void)rk::decode::exif_fields(bytes);
  (void)rk::decode::decode_exif_thumbnail(bytes);
  return 0;
}
