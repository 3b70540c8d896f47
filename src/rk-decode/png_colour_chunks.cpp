/*
 * Walks the chunks up to the first IDAT or IEND, keeps a gamma and a set of chromaticities on the
 * way, and turns the two into one transform at the end. An intact iCCP or sRGB chunk ends the walk
 * with no answer, whatever was kept before it. A chunk cut short ends it too, but what was kept by
 * then still counts.
 */
#include "rk-decode/png_colour_chunks.h"

#include <libdeflate.h>

#include <cstring>

#include "rk-decode/byte_reader.h"
#include "rk-decode/colour_description.h"

namespace rk::decode {
namespace {

// libpng's bounds of a file gamma (the encoding exponent times 100,000): 0.00016 to 6250.
constexpr std::uint32_t kMinFileGamma = 16, kMaxFileGamma = 625'000'000;

// A cHRM chunk's eight values (times 100,000), white first: each x and y in 0..1 with y above 0.
std::optional<Chromaticities> chromaticities_of(std::span<const std::uint8_t> data) {
  double v[8];
  for (int i = 0; i < 8; ++i) {
    v[i] = read_be32(data, static_cast<std::size_t>(i) * 4) / 100000.0;
    if (v[i] > 1.0) return std::nullopt;
  }
  for (int i = 0; i < 8; i += 2) {
    // x + y above 1 would leave a negative z, as z is 1 - x - y.
    if (v[i + 1] <= 0.0 || v[i] + v[i + 1] > 1.0) return std::nullopt;
  }
  // The chunk puts white first; here it goes last.
  return Chromaticities{v[2], v[3], v[4], v[5], v[6], v[7], v[0], v[1]};
}

}  // namespace

std::optional<ColourTransform> png_chunk_colour(std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
  std::optional<double> gamma;
  std::optional<Chromaticities> chromaticities;
  bool grey = false;
  // pos never passes the end, so the subtraction cannot wrap; 12 bytes are a chunk's length, type
  // and checksum.
  for (std::size_t pos = 8; file.size() - pos >= 12;) {
    const std::uint32_t length = read_be32(file, pos);
    if (length > file.size() - pos - 12) break;
    const std::uint8_t* type = file.data() + pos + 4;
    const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (is("IDAT") || is("IEND")) break;
    const auto data = file.subspan(pos + 8, length);
    const bool intact = libdeflate_crc32(libdeflate_crc32(0, type, 4), data.data(), length) ==
                        read_be32(file, pos + 8 + length);
    if (intact) {
      if (is("iCCP") || is("sRGB")) return std::nullopt;
      // Types 0 and 4 have this bit clear and are grey; 2, 3 and 6 have it set.
      if (is("IHDR") && length == 13) grey = (data[9] & 2) == 0 && data[9] != 3;
      if (is("gAMA") && length == 4) {
        const std::uint32_t file_gamma = read_be32(data, 0);
        if (file_gamma >= kMinFileGamma && file_gamma <= kMaxFileGamma) {
          // The inverse of the stored exponent: 45455 gives about 2.2.
          gamma = 100000.0 / file_gamma;
        }
      }
      if (is("cHRM") && length == 32) chromaticities = chromaticities_of(data);
    }
    pos += 12 + std::size_t{length};
  }
  if (grey) chromaticities.reset();
  if (!gamma && !chromaticities) return std::nullopt;
  return colour_transform_from_gamma(gamma, chromaticities);
}

}  // namespace rk::decode
