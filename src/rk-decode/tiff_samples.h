#pragma once
// Internal to rk-decode: the TIFF layouts the TIFF decoder reads sample by sample instead of
// through libtiff's RGBA interface, which refuses them or shows them wrong: float samples,
// integer samples of depths other than 1, 2, 4, 8 and 16 (12-bit scans), CMYK deeper than 8
// bits, and CIE L*a*b* (whose RGBA conversion models the display with a plain 2.4 gamma and is
// off by tens of levels in the darks). Any thread; one call a TIFF handle at a time.

#include <tiffio.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "rk-decode/raster_image.h"

namespace rk::decode {

enum class TiffColours { Grey, InvertedGrey, Rgb, Cmyk, Lab };

// One directory's sample layout, its first extra sample taken as alpha.
struct TiffSampleLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 0;     // a sample
  bool floating = false;      // IEEE floats of 32 or 64 bits, else unsigned integers
  std::uint16_t samples = 0;  // a pixel
  TiffColours model = TiffColours::Grey;
  std::uint16_t colours = 0;  // samples that carry colour: 1, 3 or 4
  bool planar = false;        // one plane a sample
  bool has_alpha = false;     // sample `colours` is alpha
  bool associated = false;    // the colours are premultiplied by it
};

// The layout when this reader takes the directory: float grey or RGB; L*a*b* of 8 to 16 bits;
// and grey, RGB and CMYK of up to 16 bits when libtiff's RGBA interface refuses them
// (`rgba_interface_takes` says whether it does). None otherwise.
std::optional<TiffSampleLayout> tiff_sample_layout(TIFF* tif, bool rgba_interface_takes);

// Every strip or tile of the layout, decoded by libtiff (compression, predictor, byte and bit
// order undone) and converted to straight-alpha RGBA8: float samples of 0..1 clamped and scaled
// as stored, integers scaled from their full range, CMYK as libtiff turns 8-bit CMYK into RGB,
// L*a*b* through XYZ to sRGB with its white point taken as white. The cancel flag is read
// between blocks; `library_error` is libtiff's first error message, if any, at the time a read
// fails.
RasterResult read_tiff_samples(TIFF* tif, const TiffSampleLayout& layout,
                               const std::string& library_error, const std::atomic<bool>* cancel);

}  // namespace rk::decode
