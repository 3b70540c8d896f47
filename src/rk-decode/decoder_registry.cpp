/*
 * Holds the fixed table that pairs a test of a file's leading bytes with the decoder to run. The
 * tests and the guessing decoder are plain functions without state, so a caller can walk the table
 * in order and call the first match.
 */
#include "rk-decode/decoder_registry.h"

#include <cstring>

#include "rk-decode/common_decoder.h"
#include "rk-decode/heif_brand.h"
#include "rk-decode/image_format.h"
#include "rk-decode/jpeg_decoder.h"
#include "rk-decode/jxl_decoder.h"
#include "rk-decode/psd_decoder.h"
#include "rk-decode/system_imaging_decoder.h"

namespace rk::decode {
namespace {

bool sniff_jxl(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kContainer[12] = {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58,
                                                  0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  // Either start is enough. The length is tested first, so short input answers false and is not
  // read past its end.
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0x0A) return true;
  return b.size() >= 12 && std::memcmp(b.data(), kContainer, 12) == 0;
}

bool sniff_psd(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && std::memcmp(b.data(), "8BPS", 4) == 0;
}

bool sniff_system_imaging(std::span<const std::uint8_t> b) {
  return sniff_heif_brand(b).has_value();
}

bool sniff_common(std::span<const std::uint8_t> b) {
  const auto format = guess_image_format(b);
  return format && is_accepted_common_format(*format);
}

std::expected<DecodedImage, DecodeError> decode_guessed_common(const DecodeInput& input) {
  // The sniff returns only a yes or no, so the format is guessed again here.
  const auto format = guess_image_format(input.bytes);
  if (!format) return std::unexpected(DecodeError::unsupported());
  return decode_common(input.bytes, *format, input.max_size, input.cancel);
}

constexpr std::array<ImageDecoder, 5> kRegistry = {{
    {"libjpeg-turbo", sniff_jpeg, decode_jpeg},
    {"libjxl", sniff_jxl, decode_jxl},
    {"psd", sniff_psd, decode_psd},
    {"system-imaging", sniff_system_imaging, decode_system_imaging},
    {"image", sniff_common, decode_guessed_common},
}};

}  // namespace

// The table has static storage, so the returned span stays valid after the call.
std::span<const ImageDecoder> decoder_registry() { return kRegistry; }

}  // namespace rk::decode
