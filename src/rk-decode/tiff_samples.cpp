/*
 * Reads TIFF pixels directly from their decoded samples and turns them into RGBA8.
 * tiff_sample_layout first decides from the tags whether a directory belongs here and describes
 * it; read_tiff_samples then depends on the limits checked there, such as the sample depth and at
 * least as many samples as colours. Each strip or tile is decoded into reused buffers, one for
 * each plane read. Its pixels then take one of two routes: straight through byte tables, or as
 * numbers through put_pixel when samples must be combined, divided by alpha or read as floats.
 */
#include "rk-decode/tiff_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "rk-decode/srgb.h"
#include "rk-decode/unit_sample.h"

namespace rk::decode {
namespace {

// The colour model of a photometric interpretation, with the samples that carry colour.
std::optional<std::pair<TiffColours, std::uint16_t>> colours_of(std::uint16_t photometric,
                                                                TIFF* tif) {
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      return std::pair{TiffColours::Grey, std::uint16_t{1}};
    case PHOTOMETRIC_MINISWHITE:
      return std::pair{TiffColours::InvertedGrey, std::uint16_t{1}};
    case PHOTOMETRIC_RGB:
      return std::pair{TiffColours::Rgb, std::uint16_t{3}};
    case PHOTOMETRIC_CIELAB:
      return std::pair{TiffColours::Lab, std::uint16_t{3}};
    case PHOTOMETRIC_SEPARATED: {
      std::uint16_t inks = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
      // put_pixel treats the four samples as cyan, magenta, yellow and black, which holds for no
      // other ink set.
      if (inks != INKSET_CMYK) return std::nullopt;
      return std::pair{TiffColours::Cmyk, std::uint16_t{4}};
    }
    default:
      return std::nullopt;
  }
}

// CIE L*a*b* (L* 0..100) relative to the file's white, to sRGB bytes with that white as D65.
void lab_to_srgb(double lightness, double a, double b, std::uint8_t* out) {
  constexpr double kDelta = 6.0 / 29.0;
  const auto inverse = [](double t) {
    // The cube applies above 6/29 and a straight line below; the two meet there, as 3 x (6/29)^2 x
    // 2/29 equals (6/29)^3.
    return t > kDelta ? t * t * t : 3.0 * kDelta * kDelta * (t - 4.0 / 29.0);
  };
  // Lightness 100 with a and b at 0 makes fy 1, so x, y and z become the D65 white 0.95047, 1 and
  // 1.08883, which the matrix below takes to about 1 in each channel.
  const double fy = (lightness + 16.0) * (1.0 / 116.0);
  const double x = 0.95047 * inverse(fy + a * (1.0 / 500.0));
  const double y = inverse(fy);
  const double z = 1.08883 * inverse(fy - b * (1.0 / 200.0));
  out[0] = linear_to_srgb8(static_cast<float>(3.2404542 * x - 1.5371385 * y - 0.4985314 * z));
  out[1] = linear_to_srgb8(static_cast<float>(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z));
  out[2] = linear_to_srgb8(static_cast<float>(0.0556434 * x - 0.2040259 * y + 1.0572252 * z));
}

// One pixel's samples (colours, then alpha) as RGBA8.
void put_pixel(const TiffSampleLayout& l, const double* v, std::uint8_t* out) {
  const double alpha = l.has_alpha ? std::clamp(v[l.colours], 0.0, 1.0) : 1.0;
  out[3] = l.has_alpha ? unit_to_byte(alpha) : 255;
  double c[4];
  for (std::uint16_t s = 0; s < l.colours; ++s) {
    // Associated colours were multiplied by alpha, so they are divided back: 0.25 at alpha 0.5 is
    // 0.5. At alpha 0 nothing can be recovered, and the sample becomes 0 instead of a division by
    // zero.
    c[s] = !l.associated ? v[s] : alpha > 0.0 ? v[s] / alpha : 0.0;
  }
  switch (l.model) {
    case TiffColours::Grey:
    case TiffColours::InvertedGrey:
      out[0] = out[1] = out[2] = unit_to_byte(l.model == TiffColours::Grey ? c[0] : 1.0 - c[0]);
      break;
    case TiffColours::Rgb:
      for (int s = 0; s < 3; ++s) out[s] = unit_to_byte(c[s]);
      break;
    case TiffColours::Cmyk:
      // Ink and black each let part of the light through, and the parts multiply: cyan 0.5 with
      // black 0.2 leaves red at 0.5 x 0.8 = 0.4.
      for (int s = 0; s < 3; ++s) out[s] = unit_to_byte((1.0 - c[s]) * (1.0 - c[3]));
      break;
    case TiffColours::Lab:
      // Lightness arrives as 0..1 and is scaled here; a and b already carry their own units from
      // the signed table.
      lab_to_srgb(c[0] * 100.0, c[1], c[2], out);
      break;
  }
}

}  // namespace

// None means the directory is not to be read sample by sample, not that the file is damaged; the
// caller then goes through the RGBA interface.
std::optional<TiffSampleLayout> tiff_sample_layout(TIFF* tif, bool rgba_interface_takes) {
  std::uint16_t format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TiffSampleLayout l;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
  const auto colours = colours_of(photometric, tif);
  if (!colours) return std::nullopt;
  std::tie(l.model, l.colours) = *colours;
  l.floating = format == SAMPLEFORMAT_IEEEFP;
  if (l.floating) {
    // Float samples are accepted regardless of what the RGBA interface says, but only as grey or
    // RGB in 32 or 64 bits.
    if ((l.bits != 32 && l.bits != 64) ||
        (l.model != TiffColours::Grey && l.model != TiffColours::Rgb))
      return std::nullopt;
  } else {
    // L*a*b* is always read here; the rest only where libtiff's RGBA interface gives up.
    if (format != SAMPLEFORMAT_UINT || l.bits < 1 || l.bits > 16) return std::nullopt;
    // L*a*b* is turned away only below 8 bits. For the other models the caller's finding decides:
    // 12-bit RGB stays here if the interface refused it, and 8-bit RGB that it takes is left to
    // it.
    if (l.model == TiffColours::Lab ? l.bits < 8 : rgba_interface_takes) return std::nullopt;
  }
  // With fewer samples than colours, reading a pixel would run into the next one or ask for a
  // plane that is not there.
  if (l.samples < l.colours) return std::nullopt;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  l.planar = planar == PLANARCONFIG_SEPARATE;
  std::uint16_t extras = 0;
  std::uint16_t* kinds = nullptr;
  if (l.samples > l.colours && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) &&
      extras > 0 && kinds) {
    // An unspecified first extra sample counts as associated alpha, as libtiff's RGBA
    // interface takes it.
    l.has_alpha = true;
    // Only the first extra sample matters; further ones are stepped over or their planes left
    // unread.
    l.associated = kinds[0] != EXTRASAMPLE_UNASSALPHA;
  }
  return l;
}

RasterResult read_tiff_samples(TIFF* tif, const TiffSampleLayout& l,
                               const std::string& library_error, const std::atomic<bool>* cancel) {
  // The string is held by reference and looked at when a failure occurs, so a message libtiff
  // reports during a later read is still picked up.
  const auto failure = [&library_error](const char* fallback) {
    return std::unexpected(DecodeError::corrupt(library_error.empty() ? fallback : library_error));
  };
  if (auto refusal = refuse_size(l.width, l.height)) return std::unexpected(*refusal);
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::uint32_t block_w = l.width, block_h = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &block_h);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block_h);
    // Without the tag libtiff reports the largest 32-bit number, meaning one strip for everything;
    // the limit brings that down to the image height.
    block_h = std::min(block_h, l.height);
  }
  const tmsize_t block_bytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const std::uint16_t drawn = l.colours + (l.has_alpha ? 1 : 0);  // samples that are shown
  const std::uint16_t planes = l.planar ? drawn : 1;              // blocks read at a time
  const std::uint16_t block_samples = l.planar ? 1 : l.samples;   // a pixel's, in one block
  // Rows start on whole bytes: 5 pixels of three 12-bit samples are 180 bits, stored in 23 bytes.
  const std::uint64_t row_bytes = (std::uint64_t{block_w} * block_samples * l.bits + 7) / 8;
  // Rows must fit the block size libtiff reports, because the pixel loop finds row r at r x
  // row_bytes. The last test limits the memory of all plane buffers together.
  if (block_w == 0 || block_h == 0 || block_bytes <= 0 ||
      row_bytes * block_h > static_cast<std::uint64_t>(block_bytes) ||
      static_cast<std::uint64_t>(block_bytes) * planes > kMaxDecodedBytes)
    return failure("unsupported TIFF layout");
  // Packed samples are read through a window of three bytes: two bytes of slack past the end.
  std::vector<std::vector<std::uint8_t>> blocks(
      planes, std::vector<std::uint8_t>(static_cast<std::size_t>(block_bytes) + 2));

  RasterImage image = make_raster(l.width, l.height);
  if (!l.has_alpha) image.alpha = AlphaHint::Opaque;
  // Integer samples go through tables of every value their depth holds: their bytes where a
  // sample is shown as it stands (grey, RGB, straight alpha), else their values for put_pixel.
  const std::uint32_t top = l.floating ? 0 : (std::uint32_t{1} << l.bits) - 1;
  // At most 16 bits a sample means at most 65536 entries a table, and raw_at gives nothing above
  // top, so a lookup stays inside.
  std::vector<std::uint8_t> as_byte, as_inverted_byte;
  std::vector<float> as_unit, as_signed;
  // Associated alpha needs a division, and CMYK and L*a*b* mix several samples, so none of them
  // can be looked up one sample at a time.
  const bool by_bytes = !l.floating && !l.associated &&
                        (l.model == TiffColours::Grey || l.model == TiffColours::InvertedGrey ||
                         l.model == TiffColours::Rgb);
  if (by_bytes) {
    for (std::uint32_t raw = 0; raw <= top; ++raw) {
      as_byte.push_back(unit_to_byte(double(raw) / top));
      as_inverted_byte.push_back(unit_to_byte(1.0 - double(raw) / top));
    }
  } else if (!l.floating) {
    for (std::uint32_t raw = 0; raw <= top; ++raw) {
      as_unit.push_back(static_cast<float>(double(raw) / top));
      // a* and b* are signed, in steps of one unit at 8 bits
      const std::int32_t value =
          raw > top / 2 ? std::int32_t(raw) - std::int32_t(top) - 1 : std::int32_t(raw);
      // The upper half of the range stands for negative numbers: at 8 bits 255 is -1 and 128 is
      // -128. Deeper samples are scaled to the same units, so 0x8000 at 16 bits is -32768 / 256 =
      // -128.
      if (l.model == TiffColours::Lab) as_signed.push_back(std::ldexp(float(value), 8 - l.bits));
    }
  }
  // The integer sample starting at bit `at` of a row.
  const auto raw_at = [&](const std::uint8_t* row, std::uint64_t at) -> std::uint32_t {
    const std::uint8_t* p = row + at / 8;
    if (l.bits == 8) return p[0];
    if (l.bits == 16) {
      std::uint16_t v;  // in host order, as libtiff hands it out
      std::memcpy(&v, p, 2);
      return v;
    }
    // A sample of up to 15 bits starting at most 7 bits into a byte fits in 24. For 12 bits at bit
    // 12, p is the second byte, the shift is 24 - 4 - 12 = 8 and the mask keeps the sample.
    const std::uint32_t window = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
    return (window >> (24 - at % 8 - l.bits)) & top;
  };
  const auto float_at = [&](const std::uint8_t* row, std::uint64_t at) -> double {
    if (l.bits == 32) {
      float v;
      // Copying avoids assuming that the row is aligned for a float.
      std::memcpy(&v, row + at / 8, 4);
      return v;
    }
    double v;
    std::memcpy(&v, row + at / 8, 8);
    return v;
  };
  const bool lab = l.model == TiffColours::Lab;
  // Only the by_bytes route reads through this pointer; on the others the tables behind it are
  // empty.
  const std::uint8_t* colour_bytes =
      l.model == TiffColours::InvertedGrey ? as_inverted_byte.data() : as_byte.data();

  for (std::uint32_t y0 = 0; y0 < l.height; y0 += block_h) {
    const std::uint32_t rows = std::min(block_h, l.height - y0);
    for (std::uint32_t x0 = 0; x0 < l.width; x0 += block_w) {
      if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
      // A tile at the right edge is only partly shown: width 100 with 64-wide tiles leaves 36
      // columns, though its rows still lie a full row_bytes apart.
      const std::uint32_t columns = std::min(block_w, l.width - x0);
      // The last strip holds only its own rows, a row of a tile at the edge its own columns.
      const std::uint64_t needed =
          (rows - 1) * row_bytes + (std::uint64_t{columns} * block_samples * l.bits + 7) / 8;
      // Separate planes are fetched one by one, and only those that are drawn, so blocks[p] holds
      // sample p. Interleaved data needs a single read.
      for (std::uint16_t p = 0; p < planes; ++p) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, p),
                                                         blocks[p].data(), block_bytes)
                                   : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, p),
                                                          blocks[p].data(), block_bytes);
        // The sign is tested first, since a negative result would turn into a huge unsigned count.
        // A block shorter than nominal passes as long as it covers the visible part.
        if (got < 0 || needed > static_cast<std::uint64_t>(got))
          return failure("TIFF image data could not be read");
      }
      // Four colours and an alpha are the most that drawn can count.
      double v[5];
      for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* out = image.pixels.data() + (std::size_t{y0 + r} * l.width + x0) * 4;
        for (std::uint32_t x = 0; x < columns; ++x, out += 4) {
          const std::uint64_t first = std::uint64_t{x} * block_samples * l.bits;
          // Finds sample s of this pixel. In separate planes it picks the buffer and the bit
          // offset is shared; interleaved, it moves along the row: pixel 2, sample 1 of 12-bit RGB
          // starts at bit 72 + 12 = 84.
          const auto at = [&](std::uint16_t s) {
            return std::pair{blocks[l.planar ? s : 0].data() + r * row_bytes,
                             first + (l.planar ? 0 : std::uint64_t{s} * l.bits)};
          };
          if (by_bytes) {
            for (std::uint16_t s = 0; s < l.colours; ++s) {
              const auto [row, bit] = at(s);
              out[s] = colour_bytes[raw_at(row, bit)];
            }
            if (l.colours == 1) out[1] = out[2] = out[0];
            if (l.has_alpha) {
              const auto [row, bit] = at(l.colours);
              // Alpha uses the plain table even when the grey is inverted, because only the colour
              // sample runs from white to black.
              out[3] = as_byte[raw_at(row, bit)];
            } else {
              out[3] = 255;
            }
            continue;
          }
          for (std::uint16_t s = 0; s < drawn; ++s) {
            const auto [row, bit] = at(s);
            // Only samples 1 and 2 of L*a*b* are signed; lightness and alpha use the 0..1 table
            // like the integer samples of other models.
            v[s] = l.floating              ? float_at(row, bit)
                   : lab && s > 0 && s < 3 ? as_signed[raw_at(row, bit)]
                                           : as_unit[raw_at(row, bit)];
          }
          put_pixel(l, v, out);
        }
      }
    }
  }
  return image;
}

}  // namespace rk::decode
