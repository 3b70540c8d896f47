#pragma once
// Test-only helpers of the HEIF / AVIF, system-imaging, JPEG XL, PSD, SVG, RAW and cancel tests
// (and the decode-cancel benchmark): files made by the real encoders (heif-enc, avifenc, cjxl,
// ImageMagick's convert, libtiff) in the scratch folder of test_fixtures.h, and half-float pixel
// reads.

#include <fmt/format.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk-decode/test_fixtures.h"
#include "rk-decode/thumbnail.h"

namespace rk::decode::testing {

inline std::string scratch_path(const std::string& name) { return (scratch_dir() / name).string(); }

// Runs a shell command in which {dir} stands for the scratch folder and {out} for the file
// `out_name` in it; the output file's bytes, empty when the command fails.
inline std::vector<std::uint8_t> tool(const std::string& command, const std::string& out_name) {
  const std::string out = scratch_path(out_name);
  const std::string line =
      fmt::format(fmt::runtime(command + " >/dev/null 2>&1"),
                  fmt::arg("dir", scratch_dir().string()), fmt::arg("out", "'" + out + "'"));
  if (std::system(line.c_str()) != 0) return {};
  return read_bytes(out);
}

// A DNG holding a 2 x 2 RGGB colour filter array of 16-bit samples: the left half lit red, the
// right half blue; its colour matrix says the sensor sees linear sRGB.
inline std::vector<std::uint8_t> dng(std::uint32_t w, std::uint32_t h, std::uint16_t orientation,
                                     const std::vector<std::uint8_t>& trailing = {}) {
  const std::string path = scratch_path("sensor.dng");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  static const std::uint8_t version[4] = {1, 4, 0, 0};
  static const std::uint16_t pattern_dim[2] = {2, 2};
  static const std::uint8_t cfa[4] = {0, 1, 1, 2};
  // XYZ (D65) to linear sRGB, the matrix DNG wants for a sensor that sees sRGB.
  static const float xyz_to_camera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                         0.0415f, 0.0557f,  -0.2040f, 1.0570f};
  static const float neutral[3] = {1, 1, 1};
  const std::uint32_t white = 65535;
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_MAKE, "Lumora");
  TIFFSetField(t, TIFFTAG_MODEL, "Test CFA");
  TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, pattern_dim);
  TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, cfa);
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Lumora Test CFA");
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, xyz_to_camera);
  TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
  std::vector<std::uint16_t> row(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const int colour = cfa[(y & 1) * 2 + (x & 1)];  // 0 red, 1 green, 2 blue
      const bool lit = x < w / 2 ? colour == 0 : colour == 2;
      row[x] = lit ? 30000 : 1500;
    }
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  std::vector<std::uint8_t> file = read_bytes(path);
  append(file, trailing);
  return file;
}

// An 8-bit RGB TIFF of RGBA pixels (alpha dropped), LZW-compressed in strips of the given rows.
inline std::vector<std::uint8_t> lzw_tiff(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                          std::uint32_t h, std::uint32_t rows_per_strip) {
  const std::string path = scratch_path("lzw.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  std::vector<std::uint8_t> row(std::size_t{w} * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* in = &rgba[std::size_t{y} * w * 4];
    for (std::size_t i = 0; i < row.size(); i += 3, in += 4) {
      row[i] = in[0], row[i + 1] = in[1], row[i + 2] = in[2];
    }
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  return read_bytes(path);
}

// One half-float channel of an Rgba16F image, as a float.
inline float half_at(const DecodedImage& img, std::uint32_t x, std::uint32_t y, int channel) {
  std::uint16_t h;
  std::memcpy(&h, &img.pixels[((static_cast<std::size_t>(y) * img.width + x) * 4 + channel) * 2],
              2);
  return half_to_float(h);
}

}  // namespace rk::decode::testing
