// TIFF and BigTIFF through libtiff: the first directory through its RGBA interface (every
// photometric interpretation libtiff converts), read in stored orientation, a band of whole
// strips or tile rows at a time; EXIF orientation follows. The layouts that interface refuses or
// shows wrong (float samples, 12-bit samples, deep CMYK, CIE L*a*b*) are read sample by sample
// (tiff_samples.h). The cancel flag is read between bands, strips and tiles.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "rk-decode/premultiplied_alpha.h"
#include "rk-decode/raster_decoders.h"
#include "rk-decode/tiff_samples.h"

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

// Whether libtiff's RGBA interface converts the directory: it may accept a layout at first
// sight and refuse it only once it looks for a conversion (16-bit CMYK).
bool rgba_interface_takes(TIFF* tif) {
  char message[1024] = {};
  TIFFRGBAImage img;
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&img, tif, 1, message)) return false;
  TIFFRGBAImageEnd(&img);
  return true;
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

  const auto samples = tiff_sample_layout(tif, rgba_interface_takes(tif));
  file.error.clear();  // what the look at the RGBA interface said is not a read's failure
  RasterResult image =
      samples ? read_tiff_samples(tif, *samples, file.error, cancel) : read_rgba(tif, file, cancel);
  if (!image) return image;
  // L*a*b* samples come out as sRGB; a profile the file carries describes the samples.
  if (samples && samples->model == TiffColours::Lab) return image;
  std::uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
    const auto* p = static_cast<const std::uint8_t*>(icc);
    image->icc.emplace(p, p + icc_size);
  }
  return image;
}

}  // namespace rk::decode
