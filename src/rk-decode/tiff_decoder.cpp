// TIFF through libtiff: the first directory through its RGBA interface (every photometric
// interpretation libtiff converts), read in stored orientation, a band of whole strips or tile
// rows at a time; EXIF orientation follows. Float samples, which that interface refuses, are
// read strip by strip (or tile by tile) here: values of 0..1 as the writer stored them, clamped
// and scaled to bytes, alpha alike. The cancel flag is read between bands, strips and tiles.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "rk-decode/premultiplied_alpha.h"
#include "rk-decode/raster_decoders.h"
#include "rk-decode/unit_sample.h"

namespace rk::decode {
namespace {

struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  std::uint64_t pos = 0;
  std::string error;
};

tsize_t on_read(thandle_t h, tdata_t out, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0 || f->pos >= f->bytes.size()) return 0;
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->bytes.size() - f->pos);
  std::memcpy(out, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}

tsize_t on_write(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t on_seek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->bytes.size();
  f->pos = base + offset;
  return f->pos;
}

int on_close(thandle_t) { return 0; }
toff_t on_size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }

// The file is already in memory: hand libtiff the caller's bytes instead of copies.
int on_map(thandle_t h, tdata_t* base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = const_cast<std::uint8_t*>(f->bytes.data());
  *size = f->bytes.size();
  return 1;
}
void on_unmap(thandle_t, tdata_t, toff_t) {}

int on_error(TIFF*, void* data, const char* module, const char* format, va_list args) {
  auto* f = static_cast<MemoryFile*>(data);
  if (f->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    f->error = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

DecodeError tiff_error(const MemoryFile& f, const char* fallback) {
  return DecodeError::corrupt(f.error.empty() ? std::string(fallback) : f.error);
}

// A directory whose samples are 32- or 64-bit floats, grey or RGB, its first extra sample
// taken as alpha.
struct FloatLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 0;
  std::uint16_t samples = 0;  // samples a pixel
  std::uint16_t colours = 0;  // 1 grey, 3 RGB
  bool planar = false;        // one plane a sample
  bool has_alpha = false;     // sample `colours` is alpha
  bool associated = false;    // the colours are premultiplied by it
};

std::optional<FloatLayout> float_layout(TIFF* tif) {
  std::uint16_t format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  FloatLayout l;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (format != SAMPLEFORMAT_IEEEFP || (l.bits != 32 && l.bits != 64)) return std::nullopt;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
  if (photometric == PHOTOMETRIC_MINISBLACK) {
    l.colours = 1;
  } else if (photometric == PHOTOMETRIC_RGB) {
    l.colours = 3;
  } else {
    return std::nullopt;  // libtiff's RGBA interface says what it refuses
  }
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
    l.associated = kinds[0] != EXTRASAMPLE_UNASSALPHA;
  }
  return l;
}

double sample_at(const std::uint8_t* p, std::uint16_t bits) {
  if (bits == 32) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// Every strip or tile, decoded by libtiff (compression, predictor and byte order undone), its
// samples written into the RGBA8 image as they come.
RasterResult read_float_samples(TIFF* tif, const FloatLayout& l, const MemoryFile& file,
                                const std::atomic<bool>* cancel) {
  if (auto refusal = refuse_size(l.width, l.height)) return std::unexpected(*refusal);
  RasterImage image = make_raster(l.width, l.height);
  if (!l.has_alpha) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
    image.alpha = AlphaHint::Opaque;
  }
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::uint32_t block_w = l.width, block_h = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &block_h);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block_h);
    block_h = std::min(block_h, l.height);
  }
  const tmsize_t block_bytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const std::size_t sample_bytes = l.bits / 8;
  const std::size_t pixel_bytes = (l.planar ? 1 : l.samples) * sample_bytes;  // in one block
  const std::size_t row_bytes = std::size_t{block_w} * pixel_bytes;
  if (block_w == 0 || block_h == 0 || block_bytes <= 0 ||
      static_cast<std::uint64_t>(row_bytes) * block_h > static_cast<std::uint64_t>(block_bytes))
    return std::unexpected(tiff_error(file, "unsupported TIFF layout"));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(block_bytes));

  const std::uint16_t drawn = l.colours + (l.has_alpha ? 1 : 0);  // samples that are shown
  // Premultiplied colours are divided by their alpha in float, before they become bytes; planes
  // of one sample each are read alpha first, and its values kept for the colour planes.
  std::vector<float> alpha_plane;
  if (l.planar && l.associated) alpha_plane.resize(std::size_t{l.width} * l.height);
  const auto put = [&l](std::uint8_t* out, std::uint16_t sample, double v, double alpha) {
    if (sample == l.colours) {
      out[3] = unit_to_byte(v);
      return;
    }
    const std::uint8_t c = unit_to_byte(!l.associated ? v : alpha > 0.0 ? v / alpha : 0.0);
    if (l.colours == 1) {
      out[0] = out[1] = out[2] = c;
    } else {
      out[sample] = c;
    }
  };
  for (std::uint16_t step = 0; step < (l.planar ? drawn : 1); ++step) {
    const std::uint16_t plane = l.associated ? (step + l.colours) % drawn : step;
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += block_h) {
      for (std::uint32_t x0 = 0; x0 < l.width; x0 += block_w) {
        if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
        const tmsize_t got = tiled
                                 ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, plane),
                                                       block.data(), block_bytes)
                                 : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, plane),
                                                        block.data(), block_bytes);
        const std::uint32_t rows = std::min(block_h, l.height - y0);
        const std::uint32_t columns = std::min(block_w, l.width - x0);
        // The last strip holds only its own rows.
        if (got < 0 || static_cast<std::uint64_t>(rows - 1) * row_bytes + columns * pixel_bytes >
                           static_cast<std::uint64_t>(got))
          return std::unexpected(tiff_error(file, "TIFF image data could not be read"));
        for (std::uint32_t r = 0; r < rows; ++r) {
          const std::uint8_t* in = block.data() + r * row_bytes;
          const std::size_t first = std::size_t{y0 + r} * l.width + x0;
          std::uint8_t* out = image.pixels.data() + first * 4;
          for (std::uint32_t x = 0; x < columns; ++x, in += pixel_bytes, out += 4) {
            if (!l.planar) {
              const double alpha =
                  l.has_alpha ? sample_at(in + l.colours * sample_bytes, l.bits) : 1.0;
              for (std::uint16_t s = 0; s < drawn; ++s)
                put(out, s, sample_at(in + s * sample_bytes, l.bits), alpha);
              continue;
            }
            const double v = sample_at(in, l.bits);
            if (!alpha_plane.empty() && plane == l.colours)
              alpha_plane[first + x] = static_cast<float>(v);
            put(out, plane, v, alpha_plane.empty() ? 1.0 : alpha_plane[first + x]);
          }
        }
      }
    }
  }
  return image;
}

// The rows read through the RGBA interface between two looks at the cancel flag: at least this
// many, rounded up to whole strips or tile rows so that none is decoded twice.
constexpr std::uint32_t kTiffBandRows = 64;

std::uint32_t band_rows(TIFF* tif) {
  std::uint32_t unit = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  if (unit == 0) return kTiffBandRows;
  return unit >= kTiffBandRows ? unit : (kTiffBandRows + unit - 1) / unit * unit;
}

// Every other layout, through libtiff's RGBA interface.
RasterResult read_rgba(TIFF* tif, const MemoryFile& file, const std::atomic<bool>* cancel) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) {
    return std::unexpected(DecodeError::corrupt(message[0] ? message : "unsupported TIFF layout"));
  }
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif, 1, message)) {
    return std::unexpected(DecodeError::corrupt(message[0] ? message : "unsupported TIFF layout"));
  }
  struct End {
    TIFFRGBAImage* i;
    ~End() { TIFFRGBAImageEnd(i); }
  } end{&img};
  if (auto refusal = refuse_size(img.width, img.height)) return std::unexpected(*refusal);
  // Rows come out in stored order; the orientation tag is applied with the other EXIF fields.
  img.req_orientation = img.orientation;

  RasterImage image = make_raster(img.width, img.height);
  // In stored orientation the rows of a band land in order, band after band.
  const std::uint32_t band = band_rows(tif);
  for (std::uint32_t y = 0; y < img.height; y += band) {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    img.row_offset = static_cast<int>(y);
    auto* rows = reinterpret_cast<std::uint32_t*>(image.pixels.data()) +
                 static_cast<std::size_t>(y) * img.width;
    if (!TIFFRGBAImageGet(&img, rows, img.width, std::min(band, img.height - y))) {
      return std::unexpected(tiff_error(file, "TIFF image data could not be read"));
    }
  }
  if (img.alpha != 0) {
    unpremultiply_rgba8(image.pixels);  // libtiff hands out associated alpha
  } else {
    image.alpha = AlphaHint::Opaque;
  }
  return image;
}

}  // namespace

RasterResult decode_tiff_raster(std::span<const std::uint8_t> bytes,
                                const std::atomic<bool>* cancel) {
  MemoryFile file{bytes, 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return std::unexpected(DecodeError::corrupt("TIFFOpenOptionsAlloc failed"));
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodedBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", "r", &file, on_read, on_write, on_seek, on_close, on_size,
                                on_map, on_unmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return std::unexpected(tiff_error(file, "not a readable TIFF file"));
  struct Close {
    TIFF* t;
    ~Close() { TIFFClose(t); }
  } close{tif};

  const auto floats = float_layout(tif);
  RasterResult image =
      floats ? read_float_samples(tif, *floats, file, cancel) : read_rgba(tif, file, cancel);
  if (!image) return image;
  std::uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
    const auto* p = static_cast<const std::uint8_t*>(icc);
    image->icc.emplace(p, p + icc_size);
  }
  return image;
}

}  // namespace rk::decode
