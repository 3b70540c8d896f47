// Image decoding: the decode entry beside the bare libraries, single thread, in the same run.
// JPEG: a 24-megapixel 4:2:0 file made here, decoded at full size and into a 1920x1080 box
// (DCT scaling plus the Lanczos3 finish) beside TurboJPEG at the same scaling factor, both into
// fresh memory on every call and into one reused buffer (ratio = decode_image / TurboJPEG), with
// the memory decode_image adds; beside them a file of a few hundred bytes that declares 16384 x
// 16384 and whose scan data is cut short, refused at full size and decoded at 1/8 into the box,
// with the memory each adds. The Lanczos3 fit of 24 MP into 1920x1080 beside libswscale's Lanczos.
// PNG, WebP and TIFF in MPix/s beside libpng's simplified API, WebPDecodeRGBAInto and
// TIFFReadRGBAImageOriented; the PNG also fitted into a 1280x800 window's box, as the launch
// decodes its first picture. A 12 MP RGB PNG fitted into 1920x1080, beside libpng's simplified
// API decoding it at full size in the same loop, with the memory each adds.

#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "peak_growth.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/fit_within.h"
#include "rk-decode/jpeg_test_fixtures.h"
#include "rk-decode/test_fixtures.h"

namespace {

constexpr int kJpegW = 6000, kJpegH = 4000;  // 24 MP
constexpr std::uint32_t kBoxW = 1920, kBoxH = 1080;
constexpr int kRasterW = 3000, kRasterH = 2000;  // 6 MP for PNG, WebP, TIFF

using Bytes = std::vector<std::uint8_t>;

// A photograph-like picture: smooth gradients, texture and fine noise, so entropy coding does
// real work.
Bytes picture(int w, int h) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 15) - 8;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(
          std::clamp(int(128 + 90 * std::sin(x * 0.013 + y * 0.007)) + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(
          std::clamp(y * 255 / h + ((x / 37 + y / 23) % 2) * 30 + noise, 0, 255));
      p[3] = 255;
    }
  }
  return px;
}

// The picture as TurboJPEG encodes it, quality 90.
Bytes turbo_jpeg_of(int w, int h, int pixel_format, int subsampling) {
  const Bytes px = picture(w, h);
  tjhandle t = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(t, px.data(), w, 0, h, pixel_format, &out, &size, subsampling, 90, 0);
  Bytes b(out, out + size);
  tjFree(out);
  tjDestroy(t);
  return b;
}

const Bytes& jpeg_file() {
  static const Bytes bytes = turbo_jpeg_of(kJpegW, kJpegH, TJPF_RGBA, TJSAMP_420);
  return bytes;
}

void report_pixels(benchmark::State& state, double pixels) {
  state.counters["MPix/s"] = benchmark::Counter(
      pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// ---- JPEG -------------------------------------------------------------------------------------

// One TurboJPEG decode at num/8 into `out` (width x height x 4 bytes at that scale).
bool turbo_decode_into(tjhandle t, const Bytes& file, int num, unsigned char* out) {
  const int w = (kJpegW * num + 7) / 8, h = (kJpegH * num + 7) / 8;
  const bool ok = tjDecompress2(t, file.data(), file.size(), out, w, 0, h, TJPF_RGBA, 0) == 0;
  benchmark::DoNotOptimize(out);
  return ok;
}

std::size_t turbo_bytes(int num) {
  return static_cast<std::size_t>((kJpegW * num + 7) / 8) * ((kJpegH * num + 7) / 8) * 4;
}

// Three contestants: TurboJPEG into memory freshly allocated for every call (as a bare caller
// would do it, paying the page faults of a new buffer each time), TurboJPEG into one buffer
// allocated and touched before the loop (no page faults at all: the library's own speed), and
// the decode entry, whose pixel buffers are fresh huge-page blocks. All three run in every
// iteration, in an order that rotates, so they see the same machine; the ratios are the
// figures to watch.
void paired_jpeg(benchmark::State& state, int num, std::optional<rk::decode::ImageSize> box) {
  using Clock = std::chrono::steady_clock;
  const Bytes& file = jpeg_file();
  tjhandle t = tjInitDecompress();
  std::vector<unsigned char> reused(turbo_bytes(num), 0);
  double seconds[3] = {0, 0, 0};  // fresh, reused, entry
  double grown = 0;               // the most decode_image added
  std::string size;
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      std::optional<rk::bench::PeakGrowth> growth;
      if (which == 2) growth.emplace();
      const auto start = Clock::now();
      if (which == 0) {
        auto* fresh = static_cast<unsigned char*>(std::malloc(turbo_bytes(num)));
        if (!turbo_decode_into(t, file, num, fresh)) state.SkipWithError(tjGetErrorStr2(t));
        std::free(fresh);
      } else if (which == 1) {
        if (!turbo_decode_into(t, file, num, reused.data())) {
          state.SkipWithError(tjGetErrorStr2(t));
        }
      } else {
        auto image = rk::decode::decode_image("bench.jpg", file, box, false);
        if (!image) state.SkipWithError(image.error().text().c_str());
        if (image) size = std::to_string(image->width) + "x" + std::to_string(image->height);
      }
      seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
      if (growth) grown = std::max(grown, growth->grown_mib());
    }
    first = (first + 1) % 3;
  }
  tjDestroy(t);
  const double n = static_cast<double>(state.iterations());
  state.counters["TurboJPEG_fresh_ms"] = seconds[0] / n * 1e3;
  state.counters["TurboJPEG_reused_ms"] = seconds[1] / n * 1e3;
  state.counters["decode_image_ms"] = seconds[2] / n * 1e3;
  state.counters["ratio_fresh"] = seconds[2] / seconds[0];
  state.counters["ratio_reused"] = seconds[2] / seconds[1];
  state.counters["decode_image_growth_MiB"] = grown;
  state.SetLabel("TurboJPEG at " + std::to_string(num) + "/8; decode_image gives " + size);
}

void BM_Jpeg24MP_Full(benchmark::State& s) { paired_jpeg(s, 8, std::nullopt); }
// A 1920x1080 box takes 1620x1080 of a 6000x4000 image: the covering DCT scale is 3/8.
void BM_Jpeg24MP_Box1920x1080(benchmark::State& s) {
  paired_jpeg(s, 3, rk::decode::ImageSize{kBoxW, kBoxH});
}
BENCHMARK(BM_Jpeg24MP_Full)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(BM_Jpeg24MP_Box1920x1080)->Unit(benchmark::kMillisecond)->MinTime(4);

// The cut-short file that declares 16384 x 16384: what decode_image costs, and the memory it
// adds, the outcome in the label.
void cut_short_jpeg(benchmark::State& state, std::optional<rk::decode::ImageSize> box) {
  const Bytes file = rk::decode::testing::cut_short_jpeg_declaring(16384, 16384);
  double grown = 0;
  std::string outcome;
  for (auto _ : state) {
    state.PauseTiming();
    const rk::bench::PeakGrowth growth;
    state.ResumeTiming();
    auto image = rk::decode::decode_image("cut.jpg", file, box, false);
    state.PauseTiming();
    grown = std::max(grown, growth.grown_mib());
    outcome = image ? std::to_string(image->width) + "x" + std::to_string(image->height)
                    : image.error().text();
    state.ResumeTiming();
  }
  state.counters["decode_image_growth_MiB"] = grown;
  state.SetLabel(std::to_string(file.size()) + " bytes: " + outcome);
}

void BM_JpegCutShort16384_Full(benchmark::State& s) { cut_short_jpeg(s, std::nullopt); }
void BM_JpegCutShort16384_Box1920x1080(benchmark::State& s) {
  cut_short_jpeg(s, rk::decode::ImageSize{kBoxW, kBoxH});
}
BENCHMARK(BM_JpegCutShort16384_Full)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegCutShort16384_Box1920x1080)->Unit(benchmark::kMillisecond);

// ---- Lanczos3 fit -----------------------------------------------------------------------------

const Bytes& picture_24mp() {
  static const Bytes px = picture(kJpegW, kJpegH);
  return px;
}

void BM_FitWithin24MP_Lanczos3(benchmark::State& state) {
  const Bytes& src = picture_24mp();
  for (auto _ : state) {
    auto out =
        rk::decode::resize_rgba8(src, kJpegW, kJpegH, 1620, 1080, rk::decode::AlphaHint::Opaque);
    benchmark::DoNotOptimize(out->data());
  }
  report_pixels(state, double(kJpegW) * kJpegH);
}

void BM_FitWithin24MP_SwscaleLanczos(benchmark::State& state) {
  const Bytes& src = picture_24mp();
  SwsContext* ctx = sws_getContext(kJpegW, kJpegH, AV_PIX_FMT_RGBA, 1620, 1080, AV_PIX_FMT_RGBA,
                                   SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  Bytes out(1620u * 1080u * 4u);
  for (auto _ : state) {
    const std::uint8_t* in_planes[1] = {src.data()};
    const int in_stride[1] = {kJpegW * 4};
    std::uint8_t* out_planes[1] = {out.data()};
    const int out_stride[1] = {1620 * 4};
    sws_scale(ctx, in_planes, in_stride, 0, kJpegH, out_planes, out_stride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(ctx);
  report_pixels(state, double(kJpegW) * kJpegH);
}
BENCHMARK(BM_FitWithin24MP_Lanczos3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitWithin24MP_SwscaleLanczos)->Unit(benchmark::kMillisecond);

// ---- PNG, WebP, TIFF --------------------------------------------------------------------------

const Bytes& raster_picture() {
  static const Bytes px = picture(kRasterW, kRasterH);
  return px;
}

// An RGB PNG of the picture as libpng's simplified API writes it (image data in 8 KiB chunks).
Bytes png_of(const Bytes& px, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0, j = 0; i < px.size(); i += 4, j += 3) std::memcpy(&rgb[j], &px[i], 3);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  Bytes b(size);
  png_image_write_to_memory(&image, b.data(), &size, 0, rgb.data(), 0, nullptr);
  b.resize(size);
  return b;
}

const Bytes& png_file() {
  static const Bytes bytes = png_of(raster_picture(), kRasterW, kRasterH);
  return bytes;
}

const Bytes& webp_file() {
  static const Bytes bytes = [] {
    std::uint8_t* out = nullptr;
    const std::size_t size =
        WebPEncodeRGBA(raster_picture().data(), kRasterW, kRasterH, kRasterW * 4, 85.0f, &out);
    Bytes b(out, out + size);
    WebPFree(out);
    return b;
  }();
  return bytes;
}

// The picture as an RGB (or, its bytes taken for L*a*b* samples, CIE L*a*b*) TIFF of 8, 12 or
// 16-bit samples, deflated with the horizontal predictor or stored as they are.
Bytes tiff_of(int bits, std::uint16_t photometric, bool deflated) {
  const auto path = std::filesystem::temp_directory_path() / "rk-decode-bench.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kRasterW);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRasterH);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, deflated ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
  if (deflated) TIFFSetField(tif, TIFFTAG_PREDICTOR, 2);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  std::vector<std::uint8_t> row((kRasterW * 3 * bits + 7) / 8);
  const Bytes& px = raster_picture();
  for (int y = 0; y < kRasterH; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int i = 0; i < kRasterW * 3; ++i) {
      const std::uint8_t v = px[(y * kRasterW + i / 3) * 4 + i % 3];
      if (bits == 8) {
        row[i] = v;
      } else if (bits == 16) {
        const std::uint16_t wide = v * 257;  // in host order, as libtiff takes it
        std::memcpy(&row[i * 2], &wide, 2);
      } else {  // 12 bits, packed from the most significant bit on
        const unsigned twelve = v * 4095u / 255u, bit = i * 12u;
        for (unsigned b = 0; b < 12; ++b) {
          if (twelve >> (11 - b) & 1) row[(bit + b) / 8] |= std::uint8_t(0x80 >> ((bit + b) % 8));
        }
      }
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  return b;
}

const Bytes& tiff_file() {
  static const Bytes bytes = tiff_of(8, PHOTOMETRIC_RGB, true);
  return bytes;
}

void entry_raster(benchmark::State& state, const Bytes& file, const char* name,
                  std::optional<rk::decode::ImageSize> box = std::nullopt) {
  for (auto _ : state) {
    auto image = rk::decode::decode_image(name, file, box, false);
    if (!image) {
      state.SkipWithError(image.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(image->pixels.data());
  }
  report_pixels(state, double(kRasterW) * kRasterH);
}

// libpng's simplified API: the file at full size as RGBA into fresh memory.
bool libpng_decode(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, file.data(), file.size());
  image.format = PNG_FORMAT_RGBA;
  Bytes out(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
  benchmark::DoNotOptimize(out.data());
  return ok;
}

void BM_Png6MP_LibpngSimplified(benchmark::State& state) {
  const Bytes& file = png_file();
  for (auto _ : state) libpng_decode(file);
  report_pixels(state, double(kRasterW) * kRasterH);
}
void BM_Png6MP_DecodeImage(benchmark::State& s) { entry_raster(s, png_file(), "bench.png"); }
// The launch's first picture: fitted into the viewer benchmark's 1280x800 window.
void BM_Png6MP_DecodeImageBox1280x800(benchmark::State& s) {
  entry_raster(s, png_file(), "bench.png", rk::decode::ImageSize{1280, 800});
}

// A 4000x3000 RGB PNG fitted into 1920x1080 by decode_image, and libpng's full-size decode of
// it, alternating in one loop so both see the same machine. The memory each adds is read once
// before the loop, from a trimmed heap (the timed calls reuse what the allocator kept, as the
// 6 MP rows do).
void BM_Png12MP_FittedBox1920x1080(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kW = 4000, kH = 3000;
  static const Bytes file = png_of(picture(kW, kH), kW, kH);
  std::string size;
  const auto fitted = [&] {
    auto image =
        rk::decode::decode_image("bench.png", file, rk::decode::ImageSize{kBoxW, kBoxH}, false);
    if (!image) state.SkipWithError(image.error().text().c_str());
    if (image) size = std::to_string(image->width) + "x" + std::to_string(image->height);
  };
  const auto full = [&] {
    if (!libpng_decode(file)) state.SkipWithError("libpng failed");
  };
  double grown[2] = {0, 0};  // libpng, decode_image
  for (int which = 0; which < 2; ++which) {
    const rk::bench::PeakGrowth growth;
    which == 0 ? full() : fitted();
    grown[which] = growth.grown_mib();
  }
  double seconds[2] = {0, 0};
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const int which = (first + k) % 2;
      const auto start = Clock::now();
      which == 0 ? full() : fitted();
      seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    first = 1 - first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["libpng_full_ms"] = seconds[0] / n * 1e3;
  state.counters["decode_image_fitted_ms"] = seconds[1] / n * 1e3;
  state.counters["ratio"] = seconds[1] / seconds[0];
  state.counters["libpng_growth_MiB"] = grown[0];
  state.counters["decode_image_growth_MiB"] = grown[1];
  state.SetLabel(std::to_string(file.size() >> 20) + " MiB file; decode_image gives " + size);
}

void BM_WebP6MP_WebPDecodeRGBAInto(benchmark::State& state) {
  const Bytes& file = webp_file();
  for (auto _ : state) {
    Bytes out(static_cast<std::size_t>(kRasterW) * kRasterH * 4);
    WebPDecodeRGBAInto(file.data(), file.size(), out.data(), out.size(), kRasterW * 4);
    benchmark::DoNotOptimize(out.data());
  }
  report_pixels(state, double(kRasterW) * kRasterH);
}
void BM_WebP6MP_DecodeImage(benchmark::State& s) { entry_raster(s, webp_file(), "bench.webp"); }

void BM_Tiff6MP_TIFFReadRGBAImage(benchmark::State& state) {
  const Bytes& file = tiff_file();
  const auto path = std::filesystem::temp_directory_path() / "rk-decode-bench-read.tif";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kRasterW) * kRasterH);
    TIFFReadRGBAImageOriented(tif, kRasterW, kRasterH, out.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(tif);
    benchmark::DoNotOptimize(out.data());
  }
  std::filesystem::remove(path);
  report_pixels(state, double(kRasterW) * kRasterH);
}
void BM_Tiff6MP_DecodeImage(benchmark::State& s) { entry_raster(s, tiff_file(), "bench.tif"); }
// Stored samples, so that the figures compare the readers, not inflating: 8 and 16 bits through
// libtiff's RGBA interface, beside 12 bits and L*a*b* read sample by sample by the TIFF decoder.
template <int Bits, std::uint16_t Photometric>
void BM_Tiff6MP_Stored_DecodeImage(benchmark::State& s) {
  static const Bytes file = tiff_of(Bits, Photometric, false);
  entry_raster(s, file, "stored.tif");
}

// Colour conversion at decode: a 6 MP JPEG stored as RGB (the normal case), the same picture as
// Adobe CMYK without a profile (the complement formula) and with ghostscript's SWOP print profile
// (every pixel through Little CMS, and the transform built once a decode).

void BM_Jpeg6MP_Rgb(benchmark::State& s) {
  static const Bytes file = turbo_jpeg_of(kRasterW, kRasterH, TJPF_RGBA, TJSAMP_444);
  entry_raster(s, file, "rgb.jpg");
}
void BM_Jpeg6MP_CmykByFormula(benchmark::State& s) {
  static const Bytes file = turbo_jpeg_of(kRasterW, kRasterH, TJPF_CMYK, TJSAMP_444);
  entry_raster(s, file, "cmyk.jpg");
}
void BM_Jpeg6MP_CmykThroughSwopProfile(benchmark::State& s) {
  const Bytes profile =
      rk::decode::testing::read_bytes("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  if (profile.empty()) {
    s.SkipWithError("no SWOP profile: install Debian's libgs-common");
    return;
  }
  static const Bytes file = rk::decode::testing::with_icc_profile(
      turbo_jpeg_of(kRasterW, kRasterH, TJPF_CMYK, TJSAMP_444), profile);
  entry_raster(s, file, "swop.jpg");
}
BENCHMARK(BM_Jpeg6MP_Rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg6MP_CmykByFormula)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg6MP_CmykThroughSwopProfile)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Png6MP_LibpngSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png6MP_DecodeImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png6MP_DecodeImageBox1280x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png12MP_FittedBox1920x1080)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WebP6MP_WebPDecodeRGBAInto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebP6MP_DecodeImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiff6MP_TIFFReadRGBAImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiff6MP_DecodeImage)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Tiff6MP_Stored_DecodeImage, 8, PHOTOMETRIC_RGB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Tiff6MP_Stored_DecodeImage, 16, PHOTOMETRIC_RGB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Tiff6MP_Stored_DecodeImage, 12, PHOTOMETRIC_RGB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Tiff6MP_Stored_DecodeImage, 8, PHOTOMETRIC_CIELAB)
    ->Unit(benchmark::kMillisecond);

}  // namespace
