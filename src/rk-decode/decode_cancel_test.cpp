// A decode whose cancel flag goes up while it runs stops at the next point its library offers and
// answers "cancelled": real big files of each library that has such a point, made by the real
// encoders, our own decoders' row loops, and the downscale and orientation passes of the
// decoded-image constructor. The flag goes up once the decode has spent a little processor time,
// a small part of what its file needs; a decode that missed the flag answers its picture.

#include <ImfRgbaFile.h>
#include <fmt/format.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "rk-decode/decode_entry.h"
#include "rk-decode/image_build.h"
#include "rk-decode/jpeg_test_fixtures.h"
#include "rk-decode/png_encoder.h"
#include "rk-decode/stills_test_fixtures.h"
#include "rk-decode/system_imaging_decoder.h"
#include "rk-platform/thread.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Answer = std::expected<DecodedImage, DecodeError>;
using testing::pattern;

// The processor time a decode spends before its flag goes up. Every file below takes many times
// as long to decode whole, also in an optimised build.
constexpr std::clock_t kHeadStart = CLOCKS_PER_SEC / 200;

struct Outcome {
  Answer answer;
  bool raised_while_running = false;
};

// Runs the decode on a thread of its own and raises its flag once the process has spent the head
// start in processor time since the decode began (or the decode has ended).
Outcome cancel_midway(const std::function<Answer(const std::atomic<bool>*)>& decode) {
  std::atomic<bool> flag{false};
  std::atomic<bool> done{false};
  Outcome outcome;
  const std::clock_t began = std::clock();
  auto thread = rk::platform::spawn_thread({.name = "rk-test-decode"}, [&] {
    outcome.answer = decode(&flag);
    done = true;
  });
  while (!done && std::clock() - began < kHeadStart) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  outcome.raised_while_running = !done;
  flag = true;
  thread.join();
  return outcome;
}

// ---- big files ---------------------------------------------------------------------------------

// The 544-byte kind: a real progressive encode whose frame header declares 11000 x 11000, its
// scan data cut short. The JPEG library decodes it to the declared size, filling in what is
// missing, which takes many seconds.
Bytes cut_short_progressive_jpeg() {
  return testing::cut_into_first_scan(
      testing::declaring(
          testing::turbo_jpeg(pattern(16, 16), 16, 16, TJSAMP_420, 90, TJFLAG_PROGRESSIVE), 11000,
          11000),
      8);
}

Bytes progressive_jpeg() {
  return testing::turbo_jpeg(pattern(6000, 6000), 6000, 6000, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
}

// Fine detail kept (no chroma subsampling, high quality): much entropy data to decode, also when
// the library scales it down by eight.
Bytes baseline_jpeg() {
  return testing::turbo_jpeg(pattern(6000, 6000), 6000, 6000, TJSAMP_444, 98);
}

// 16-bit and interlaced: libpng decodes it, row by row in seven passes.
Bytes interlaced_png() {
  return testing::tool("convert -size 6000x6000 gradient:red-blue -depth 16 -interlace PNG {out}",
                       "il.png");
}

// 8-bit RGBA, not interlaced: our one-pass road.
Bytes plain_png() {
  auto png = encode_png(pattern(5000, 5000), 5000, 5000);
  return png ? std::move(*png) : Bytes{};
}

// LZW strips of 16 rows, through libtiff's RGBA interface.
Bytes lzw_tiff() { return testing::lzw_tiff(pattern(6000, 6000), 6000, 6000, 16); }

// 12-bit samples in LZW strips of 16 rows, which the TIFF decoder reads sample by sample.
Bytes twelve_bit_tiff() {
  return testing::tool(
      "convert -size 6000x6000 gradient:red-blue -depth 12 -compress lzw "
      "-define tiff:rows-per-strip=16 {out}",
      "twelve.tif");
}

Bytes lossy_webp() {
  const std::uint32_t w = 6000, h = 6000;
  const Bytes rgba = pattern(w, h);
  WebPConfig config;
  WebPConfigInit(&config);
  config.method = 0;
  config.quality = 75;
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.width = static_cast<int>(w);
  picture.height = static_cast<int>(h);
  WebPPictureImportRGBA(&picture, rgba.data(), static_cast<int>(w * 4));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  WebPEncode(&config, &picture);
  Bytes out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return out;
}

Bytes zip_exr() {
  const int w = 4000, h = 4000;
  std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels[static_cast<std::size_t>(y) * w + x] =
          Imf::Rgba(static_cast<float>(x) / w, static_cast<float>(y) / h, 0.5f, 1.0f);
    }
  }
  const std::string path = testing::scratch_path("big.exr");
  {
    Imf::RgbaOutputFile out(path.c_str(), w, h, Imf::WRITE_RGBA);
    out.setFrameBuffer(pixels.data(), 1, static_cast<std::size_t>(w));
    out.writePixels(h);
  }
  return testing::read_bytes(path);
}

// VarDCT at the fastest effort, from a portable pixmap of the pattern.
Bytes jxl() {
  const std::uint32_t w = 4000, h = 4000;
  const Bytes rgba = pattern(w, h);
  const std::string header = fmt::format("P6 {} {} 255\n", w, h);
  Bytes ppm(header.begin(), header.end());
  for (std::size_t i = 0; i < rgba.size(); i += 4) ppm.insert(ppm.end(), &rgba[i], &rgba[i + 3]);
  testing::write_bytes(testing::scratch_path("big-jxl.ppm"), ppm);
  return testing::tool("cjxl -e 1 -d 1 {dir}/big-jxl.ppm {out}", "big.jxl");
}

// libheif 1.15 offers no way into its decode: the flag is read once the library has decoded the
// picture, before the downscale into the window.
Bytes avif() {
  const auto png = encode_png(pattern(3000, 3000), 3000, 3000);
  if (!png) return {};
  testing::write_bytes(testing::scratch_path("big-avif.png"), *png);
  return testing::tool("avifenc -s 10 {dir}/big-avif.png {out}", "big.avif");
}

// One image of 256 colours, written by giflib's encoder.
Bytes gif() {
  const int w = 8000, h = 8000;
  Bytes out;
  int error = 0;
  GifFileType* file = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int length) {
        testing::append(*static_cast<Bytes*>(g->UserData),
                        {data, static_cast<std::size_t>(length)});
        return length;
      },
      &error);
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 128};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  EGifPutScreenDesc(file, w, h, 8, 0, map);
  EGifPutImageDesc(file, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> line(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[x] = static_cast<GifPixelType>((x / 8 + y / 8) & 0xFF);
    EGifPutLine(file, line.data(), w);
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

// 24-bit, bottom-up: our own decoder.
Bytes bmp() {
  const std::uint32_t w = 8000, h = 8000;
  const std::uint32_t stride = w * 3, image = stride * h;
  Bytes out(54 + std::size_t{image});
  const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put(2, static_cast<std::uint32_t>(out.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (std::size_t i = 54; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7);
  return out;
}

// An RGB composite, stored raw: our own decoder.
Bytes psd() {
  const std::uint32_t w = 8000, h = 8000;
  Bytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  for (const std::uint32_t v : {h, w}) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  testing::append(out, Bytes{0, 8, 0, 3});
  testing::append(out, Bytes(12, 0));  // colour mode data, resources, layers: empty
  testing::append(out, Bytes{0, 0});   // raw
  const std::size_t planes = std::size_t{w} * h * 3;
  const std::size_t at = out.size();
  out.resize(at + planes);
  for (std::size_t i = 0; i < planes; ++i) out[at + i] = static_cast<std::uint8_t>(i / 3000);
  return out;
}

// A document declaring 16384 x 16384: drawn at full size, at the decoding limit, in bands.
Bytes svg() {
  const std::string document =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16384' height='16384'>"
      "<defs><radialGradient id='g'><stop offset='0' stop-color='#f00'/>"
      "<stop offset='1' stop-color='#00f'/></radialGradient></defs>"
      "<rect width='16384' height='16384' fill='url(#g)'/></svg>";
  return Bytes(document.begin(), document.end());
}

// ---- the table ---------------------------------------------------------------------------------

struct Midway {
  const char* name;  // of the test
  std::function<Bytes()> make;
  std::function<Answer(std::span<const std::uint8_t>, const std::atomic<bool>*)> decode;
};

// Through the decode entry, as the viewer decodes an item.
auto entry(std::string file_name, std::optional<ImageSize> box = std::nullopt) {
  return [file_name, box](std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel) {
    return decode_image(file_name, bytes, box, false, cancel);
  };
}

// The decoded-image constructor over an 8000 x 8000 picture (the bytes are its pixels).
auto construct(std::uint32_t orientation, std::optional<ImageSize> box) {
  return [orientation, box](std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel) {
    return build_decoded_image(PixelBuffer(bytes.begin(), bytes.end()), 8000, 8000,
                               ImageBuild{.orientation = orientation,
                                          .format_label = "test",
                                          .max_size = box,
                                          .is_preview = false,
                                          .alpha = AlphaHint::Opaque,
                                          .stored_full_size = std::nullopt,
                                          .cancel = cancel});
  };
}

const ImageSize kWindow{1920, 1080};

const Midway kMidway[] = {
    {"JpegCutShortProgressive11000IntoTheWindow", cut_short_progressive_jpeg,
     entry("cut.jpg", kWindow)},
    {"JpegCutShortProgressive11000AtFullSize", cut_short_progressive_jpeg, entry("cut.jpg")},
    {"JpegProgressiveAtFullSize", progressive_jpeg, entry("progressive.jpg")},
    {"JpegBaselineIntoTheWindow", baseline_jpeg, entry("baseline.jpg", kWindow)},
    {"PngThroughLibpng", interlaced_png, entry("interlaced.png")},
    {"PngInOnePass", plain_png, entry("plain.png")},
    {"TiffLzwStrips", lzw_tiff, entry("big.tif")},
    {"TiffTwelveBitSamples", twelve_bit_tiff, entry("twelve.tif")},
    {"WebPLossy", lossy_webp, entry("big.webp")},
    {"OpenExr", zip_exr, entry("big.exr")},
    {"JpegXl", jxl, entry("big.jxl")},
    {"AvifAfterLibheifsDecode", avif, entry("big.avif", kWindow)},
    {"Gif", gif, entry("big.gif")},
    {"Bmp", bmp, entry("big.bmp")},
    {"Psd", psd, entry("big.psd")},
    {"SvgAtFullSize", svg, entry("big.svg")},
    {"CameraRawDevelopment", [] { return testing::dng(6000, 4000, 1); }, entry("sensor.dng")},
    {"SystemImaging", baseline_jpeg,
     [](std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel) {
       return decode_system_imaging({bytes, std::nullopt, false, cancel});
     }},
    {"LanczosDownscale", [] { return pattern(8000, 8000); }, construct(1, ImageSize{1000, 1000})},
    {"Orientation", [] { return pattern(8000, 8000); }, construct(6, std::nullopt)},
};

void PrintTo(const Midway& c, std::ostream* out) { *out << c.name; }

class DecodeCancelledMidway : public ::testing::TestWithParam<Midway> {};

TEST_P(DecodeCancelledMidway, StopsAtItsNextCheckAndAnswersCancelled) {
  const Midway& c = GetParam();
  const Bytes bytes = c.make();
  ASSERT_FALSE(bytes.empty()) << "the fixture could not be made";
  const Outcome outcome =
      cancel_midway([&](const std::atomic<bool>* cancel) { return c.decode(bytes, cancel); });
  ASSERT_TRUE(outcome.raised_while_running) << "the file decoded before its flag went up";
  ASSERT_FALSE(outcome.answer) << "decoded to its end: " << outcome.answer->width << "x"
                               << outcome.answer->height;
  EXPECT_TRUE(outcome.answer.error().is_cancelled()) << outcome.answer.error().text();
  EXPECT_EQ(outcome.answer.error().text(), "cancelled");
}

INSTANTIATE_TEST_SUITE_P(Libraries, DecodeCancelledMidway, ::testing::ValuesIn(kMidway),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rk::decode
