/*
 * Checks the AVIF sequence decode from whole files down to single steps. The first tests build
 * sequences with the avifenc command and decode them through the public entry points, comparing
 * delays, colours and errors with the source PNGs left in the scratch directory. The next ones
 * feed hand-made planes to the YUV converter and compare the result with known values and a
 * double-precision formula. The last group runs the decode loop against a decoder whose answers
 * are scripted, which reaches failures and cancellation points that a real stream does not give on
 * demand.
 */
#include "rk-decode/av1_sequence.h"

#include <dav1d/dav1d.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "rk-decode/animation_stream_test_support.h"
#include "rk-decode/colour_description.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

const std::atomic<bool> kNeverCancelled{false};

// ---- sequences made by avifenc ----

// Encodes the PNG files (made by ImageMagick from their arguments) into one sequence; each
// frame lasts `durations[i]` ticks of a 10 Hz timescale.
Bytes avifenc(const std::string& name, const std::string& options,
              const std::vector<std::string>& frames, const std::vector<int>& durations) {
  // The name prefixes each file written here, so it has to differ between tests: source_pixels
  // later reads the PNGs back by that same name. There must be at least as many durations as
  // frames.
  const auto dir = testing::scratch_dir();
  std::string inputs;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string png = name + "-" + std::to_string(i) + ".png";
    testing::magick(frames[i], png);
    // The duration option stands before the file it applies to. At 10 ticks a second, durations of
    // 1, 2 and 3 become 100, 200 and 300 ms.
    inputs += " --duration " + std::to_string(durations[i]) + " " + png;
  }
  const std::string command = "cd '" + dir.string() + "' && avifenc -s 10 --timescale 10 " +
                              options + inputs + " " + name + ".avif >/dev/null 2>&1";
  // Any failure of the command gives an empty result, so callers assert that the file is not empty
  // before decoding it.
  if (std::system(command.c_str()) != 0) return {};
  return testing::read_bytes(dir / (name + ".avif"));
}

// The RGBA8 pixels of one of the PNG frames avifenc was given.
Bytes source_pixels(const std::string& name, int frame) {
  // Relies on an earlier avifenc call with the same name, which left the PNG in the scratch
  // directory.
  const Bytes png =
      testing::read_bytes(testing::scratch_dir() / (name + "-" + std::to_string(frame) + ".png"));
  auto image = decode_image("source.png", png, std::nullopt, false);
  EXPECT_TRUE(image) << image.error().text();
  // A PNG that does not decode gives no bytes, so the test records the failure and goes on without
  // touching a missing image.
  return image ? Bytes(image->pixels.begin(), image->pixels.end()) : Bytes{};
}

Bytes frame_bytes(const AnimationFrame& f) { return Bytes(f.pixels.begin(), f.pixels.end()); }

// The sequence with its track's colour box renamed, so that only the AV1 sequence header
// describes the colours.
Bytes without_track_colour_box(Bytes file) {
  // The search runs on a copy and starts at the moov box, so a colour box placed before it keeps
  // its name.
  const std::string text(file.begin(), file.end());
  for (std::size_t at = text.find("colr", text.find("moov")); at != std::string::npos;
       at = text.find("colr", at + 4)) {
    // Turning "colr" into "colx" keeps the length, so box sizes and sample offsets in the file
    // stay right while the box is no longer recognised by its type.
    file[at + 3] = 'x';
  }
  return file;
}

std::expected<Animation, std::string> decode_sequence(const Bytes& file,
                                                      std::optional<ImageSize> box = std::nullopt,
                                                      const std::atomic<bool>& cancel = kNeverCancelled) {
  // The result has two layers: an error, and a success that may hold no animation. The second
  // becomes an error text too, so that tests handle a single kind of failure.
  auto result = decode_animation(file, box, cancel);
  if (!result) return std::unexpected(result.error());
  if (!*result) return std::unexpected(std::string("not animated"));
  return std::move(**result);
}

// The error text of a result, or "succeeded".
template <typename T>
std::string failure(const std::expected<T, std::string>& result) {
  return result ? "succeeded" : result.error();
}

// Both dimensions are odd, so subsampled chroma has to round up: 33x101 has 17x51 chroma samples
// in 4:2:0.
const std::vector<std::string> kGradients = {"-size 33x101 gradient:red-blue -depth 8",
                                             "-size 33x101 gradient:lime-black -depth 8"};

TEST(AvisDecode, FramesAndDelaysOfASequenceMadeByAvifenc) {
  const Bytes file = avifenc(
      "rgb", "", {"-size 16x12 xc:red", "-size 16x12 xc:lime", "-size 16x12 xc:blue"}, {1, 2, 3});
  ASSERT_FALSE(file.empty()) << "avifenc failed";
  ASSERT_EQ(animation_kind(file), AnimationKind::Avis);
  auto a = decode_sequence(file);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->kind, AnimationKind::Avis);
  EXPECT_EQ(a->format_label, "AVIF");
  EXPECT_EQ(a->loop_count, 0u);
  EXPECT_FALSE(a->truncated);
  EXPECT_EQ(a->width, 16u);
  EXPECT_EQ(a->height, 12u);
  // avifenc describes sRGB (BT.709 primaries, sRGB curve): nothing for the renderer to convert.
  EXPECT_FALSE(a->colour.needs_conversion);
  ASSERT_EQ(a->frames.size(), 3u);
  // The ticks 1, 2 and 3 of the 10 Hz timescale.
  const std::vector<milliseconds> delays = {milliseconds(100), milliseconds(200),
                                            milliseconds(300)};
  const std::vector<std::array<int, 3>> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a->frames[i].delay, delays[i]) << i;
    // Column 8 of row 6, near the middle of the 16x12 frame: byte (6 * 16 + 8) * 4 = 416.
    const std::uint8_t* p = &a->frames[i].pixels[(6 * 16 + 8) * 4];
    // The encoding is lossy, so the flat colours may be off by a few code values; alpha has to be
    // exactly 255.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], colours[i][c], 8) << i << " " << c;
    EXPECT_EQ(p[3], 255);
  }
}

TEST(AvisDecode, ReadAFrameAtATimeTheSequenceIsTheSame) {
  const Bytes file =
      avifenc("stream", "", {"-size 16x12 xc:red", "-size 16x12 xc:lime", "-size 16x12 xc:blue"},
              {1, 2, 3});
  ASSERT_FALSE(file.empty()) << "avifenc failed";
  testing::expect_stream_matches_whole(file);
  // Repeated with a box smaller than the canvas, so that the fitting of both ways of reading is
  // compared as well.
  testing::expect_stream_matches_whole(file, ImageSize{8, 8});
  auto outline = outline_animation(file, std::nullopt);
  ASSERT_TRUE(outline && *outline);
  EXPECT_EQ((*outline)->canvas, (ImageSize{16, 12}));
}

TEST(AvisDecode, LosslessSequenceGivesTheSourcePixelsExactly) {
  // Lossless AVIF is 4:4:4 with the identity matrix: the planes hold G, B and R.
  const Bytes file = avifenc("lossless", "-l", kGradients, {1, 1});
  ASSERT_FALSE(file.empty()) << "avifenc failed";
  auto a = decode_sequence(file);
  ASSERT_TRUE(a) << a.error();
  ASSERT_EQ(a->frames.size(), 2u);
  EXPECT_EQ(a->width, 33u);
  EXPECT_EQ(a->height, 101u);
  for (int i = 0; i < 2; ++i) {
    // Exact equality is possible because the identity matrix only reorders channels; no colour
    // arithmetic rounds the values.
    EXPECT_EQ(frame_bytes(a->frames[i]), source_pixels("lossless", i)) << i;
  }
}

TEST(AvisDecode, LayoutsAndDepthsConvertCloseToTheSource) {
  struct Case {
    const char* name;
    const char* options;
    double tolerance;  // mean absolute difference per channel value
  };
  // The names double as file prefixes in the scratch directory, so each has to be unique.
  const std::vector<Case> cases = {
      {"yuv420-8", "-y 420", 2},
      {"yuv420-10", "-y 420 -d 10", 2},
      {"yuv420-10-limited", "-y 420 -d 10 -r limited", 2},
      {"yuv422-8", "-y 422", 2},
      {"yuv444-12", "-y 444 -d 12", 2},
      {"bt709", "-y 444 --cicp 1/13/1", 2},
      {"bt2020", "-y 444 --cicp 9/13/9", 2},
  };
  for (const Case& c : cases) {
    const Bytes file = avifenc(c.name, c.options, kGradients, {1, 1});
    ASSERT_FALSE(file.empty()) << c.name;
    auto a = decode_sequence(file);
    ASSERT_TRUE(a) << c.name << ": " << a.error();
    ASSERT_EQ(a->frames.size(), 2u) << c.name;
    for (int i = 0; i < 2; ++i) {
      // Compares the mean over the frame, not single pixels, since lossy coding and shared chroma
      // samples can move individual values further than the tolerance.
      EXPECT_LT(testing::mean_abs_diff(frame_bytes(a->frames[i]), source_pixels(c.name, i)),
                c.tolerance)
          << c.name << " frame " << i;
    }
  }
}

TEST(AvisDecode, MonochromeSequenceIsGrey) {
  const Bytes file = avifenc("mono", "-y 400", kGradients, {1, 1});
  ASSERT_FALSE(file.empty());
  auto a = decode_sequence(file);
  ASSERT_TRUE(a) << a.error();
  for (const auto& f : a->frames) {
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
      // Without chroma the three channels come from luma alone, so they must be equal exactly, not
      // just nearly.
      ASSERT_EQ(f.pixels[i], f.pixels[i + 1]);
      ASSERT_EQ(f.pixels[i], f.pixels[i + 2]);
    }
  }
}

TEST(AvisDecode, SequenceHeaderDescribesTheColoursWithoutAnNclxBox) {
  const Bytes file = avifenc("seqhdr", "-y 420 -d 10", kGradients, {1, 1});
  ASSERT_FALSE(file.empty());
  auto with_box = decode_sequence(file);
  auto without_box = decode_sequence(without_track_colour_box(file));
  ASSERT_TRUE(with_box) << with_box.error();
  ASSERT_TRUE(without_box) << without_box.error();
  // The frames agree only if the matrix and range taken from the sequence header lead to the same
  // conversion as those of the box.
  EXPECT_EQ(frame_bytes(with_box->frames[1]), frame_bytes(without_box->frames[1]));
  EXPECT_EQ(without_box->colour, ColourTransform::identity());
}

TEST(AvisDecode, RefusalsOfTheSequence) {
  // PQ in the nclx box: the track does not read, so the file is no animation.
  const Bytes pq = avifenc("pq", "-d 10 --cicp 9/16/9", kGradients, {1, 1});
  ASSERT_FALSE(pq.empty());
  EXPECT_EQ(animation_kind(pq), std::nullopt);
  // PQ said only by the sequence header.
  EXPECT_EQ(failure(decode_sequence(without_track_colour_box(pq))), "hdr avis (seq header)");

  const Bytes smpte240 = avifenc("mc7", "-y 444 --cicp 1/13/7", kGradients, {1, 1});
  ASSERT_FALSE(smpte240.empty());
  // Unlike PQ in the box, an unsupported matrix does not stop the file from counting as an
  // animation; the decode itself refuses it.
  EXPECT_EQ(failure(decode_sequence(smpte240)), "avis matrix coefficients 7 unsupported");

  const std::atomic<bool> cancelled{true};
  const Bytes file = avifenc("cancel", "", kGradients, {1, 1});
  EXPECT_EQ(failure(decode_sequence(file, std::nullopt, cancelled)), "cancelled");

  const Bytes cut(file.begin(), file.begin() + 600);  // the moov box is cut off
  // Calls the AVIF branch directly, because through decode_sequence a file whose track does not
  // read would not be taken for an AVIF sequence at all.
  auto broken = decode_avis_animation(cut, std::nullopt, kNeverCancelled);
  ASSERT_FALSE(broken);
  // Finding the text at position 0 is a prefix test; what follows the prefix is the track reader's
  // own message.
  EXPECT_EQ(broken.error().rfind("avis probe: ", 0), 0u) << broken.error();
}

TEST(AvisDecode, FramesAreFittedIntoTheBox) {
  const Bytes file = avifenc("fit", "", kGradients, {1, 1});
  ASSERT_FALSE(file.empty());
  auto a = decode_sequence(file, ImageSize{16, 16});
  ASSERT_TRUE(a) << a.error();
  // The height limits the scale: 33 * 16 / 101 = 5.2, which gives a width of 5.
  EXPECT_EQ(a->width, 5u);
  EXPECT_EQ(a->height, 16u);
  EXPECT_EQ(a->frames[1].pixels.size(), 5u * 16 * 4);
}

// ---- the YUV conversion on hand-made planes ----

struct Planes {
  // The picture's planes point into these vectors. Moving the struct keeps the pointers valid, but
  // a copy would still point into the original's buffers.
  std::array<std::vector<std::uint8_t>, 3> bytes;
  YuvPicture picture;
};

// Planes of one value each (Y, U, V), samples of the picture's bit depth.
Planes uniform(std::uint32_t w, std::uint32_t h, int bits, ChromaLayout layout,
               std::array<std::uint16_t, 3> values, std::uint32_t chroma_rows_less = 0) {
  Planes p;
  p.picture = {w, h, bits, layout, {}};
  const std::uint32_t sample_bytes = bits > 8 ? 2 : 1;
  const bool sub_x = layout == ChromaLayout::I420 || layout == ChromaLayout::I422;
  for (int i = 0; i < (layout == ChromaLayout::I400 ? 1 : 3); ++i) {
    // Chroma columns round up when halved, so a width of 5 has 3 of them.
    const std::uint32_t columns = i == 0 || !sub_x ? w : (w + 1) / 2;
    // The shortfall applies to the chroma planes only; it makes a picture whose chroma is too
    // short for its height.
    const std::uint32_t rows = yuv_plane_rows(layout, i, h) - (i ? chroma_rows_less : 0);
    // The three extra bytes make the stride odd for 16-bit samples (5 columns give 13 bytes), so
    // every second row starts at an odd offset.
    const std::uint32_t stride = columns * sample_bytes + 3;  // rows carry some padding
    auto& b = p.bytes[i];
    b.assign(static_cast<std::size_t>(stride) * rows, 0);
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < columns; ++c) {
        std::uint8_t* s = &b[r * stride + c * sample_bytes];
        // Samples deeper than 8 bits are stored low byte first, in two bytes.
        s[0] = static_cast<std::uint8_t>(values[i]);
        if (sample_bytes == 2) s[1] = static_cast<std::uint8_t>(values[i] >> 8);
      }
    }
    // Taken after the buffer has its final size; resizing it later would leave the pointer
    // dangling. The length includes the padding of the last row.
    p.picture.planes[i] = {b.data(), b.size(), stride};
  }
  return p;
}

TEST(YuvToRgba, ReferenceValues) {
  struct Case {
    const char* what;
    int bits;
    ChromaLayout layout;
    std::array<std::uint16_t, 3> yuv;
    int matrix;
    bool full_range;
    std::array<std::uint8_t, 3> rgb;
  };
  // Limited-range codes scale with depth: 10-bit black is 16 * 4 = 64 and white 235 * 4 = 940.
  // Monochrome 200 gives (200 - 16) / 219 * 255 = 214.
  const std::vector<Case> cases = {
      {"10-bit limited BT.709 black", 10, ChromaLayout::I420, {64, 512, 512}, 1, false, {0, 0, 0}},
      {"10-bit limited BT.709 white",
       10,
       ChromaLayout::I420,
       {940, 512, 512},
       1,
       false,
       {255, 255, 255}},
      {"8-bit full BT.601 grey", 8, ChromaLayout::I444, {128, 128, 128}, 6, true, {128, 128, 128}},
      {"identity maps G B R", 8, ChromaLayout::I444, {10, 20, 30}, 0, true, {30, 10, 20}},
      {"monochrome is grey", 8, ChromaLayout::I400, {200, 0, 0}, 1, false, {214, 214, 214}},
      {"BT.601 red", 8, ChromaLayout::I422, {81, 90, 240}, 5, false, {255, 0, 0}},
      {"12-bit full BT.2020 white",
       12,
       ChromaLayout::I420,
       {4095, 2048, 2048},
       9,
       true,
       {255, 255, 255}},
      {"below the limited range clamps", 8, ChromaLayout::I444, {0, 128, 128}, 1, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Planes p = uniform(5, 3, c.bits, c.layout, c.yuv);
    const auto matrix = yuv_matrix(c.matrix);
    ASSERT_TRUE(matrix) << c.what;
    auto rgba = yuv_to_rgba(p.picture, *matrix, c.full_range);
    ASSERT_TRUE(rgba) << c.what << ": " << rgba.error();
    ASSERT_EQ(rgba->size(), 5u * 3 * 4);
    for (std::size_t i = 0; i < rgba->size(); i += 4) {
      const std::array<std::uint8_t, 3> got = {(*rgba)[i], (*rgba)[i + 1], (*rgba)[i + 2]};
      // One step of slack covers codes that were themselves rounded: the BT.601 red comes to about
      // 254.4, not 255.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.rgb[k], 1) << c.what << " channel " << k;
      EXPECT_EQ((*rgba)[i + 3], 255);
    }
  }
  // A code without a supported matrix gives an empty result, which the sequence decode reports as
  // unsupported.
  EXPECT_FALSE(yuv_matrix(7));
  EXPECT_FALSE(yuv_matrix(3));
}

// Planes of random samples of the picture's depth (the padding too holds noise).
Planes random_planes(std::uint32_t w, std::uint32_t h, int bits, ChromaLayout layout,
                     std::uint32_t seed) {
  // Uses uniform for the geometry and then overwrites the bytes in place, so the plane pointers
  // stay valid.
  Planes p = uniform(w, h, bits, layout, {0, 0, 0});
  const std::uint32_t sample_bytes = bits > 8 ? 2 : 1;
  for (int i = 0; i < 3; ++i) {
    auto& plane = p.bytes[i];
    for (auto& byte : plane) {
      // A linear congruential step that wraps at 32 bits, so a seed gives the same planes on each
      // run. The top byte is used because the low bits of such a generator repeat quickly.
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(seed >> 24);
    }
    if (sample_bytes == 1 || plane.empty()) continue;
    const std::uint64_t stride = p.picture.planes[i].stride;
    // Clears the bits above the sample depth: 0x03 for 10 bits and 0x0F for 12, which keeps codes
    // within 1023 and 4095.
    const auto high_mask = static_cast<std::uint8_t>((1 << (bits - 8)) - 1);
    for (std::uint64_t row = 0; row < plane.size(); row += stride) {
      // Starts again at each row because the stride is odd: 37 columns of 16 bits give 77 bytes,
      // so high bytes sit at odd offsets from the row's start, not from the plane's.
      for (std::uint64_t at = row; at + 1 < std::min<std::uint64_t>(row + stride, plane.size());
           at += 2) {
        plane[at + 1] &= high_mask;
      }
    }
  }
  return p;
}

// The conversion as the formula states it, in double precision.
std::array<int, 3> reference_rgb(const YuvPicture& p, std::uint32_t x, std::uint32_t y, YuvMatrix m,
                                 bool full_range) {
  // Monochrome also gets a horizontal shift here, but it has no effect because its chroma is never
  // read.
  const int sx = p.layout == ChromaLayout::I444 ? 0 : 1;
  const int sy = p.layout == ChromaLayout::I420 ? 1 : 0;
  const auto sample = [&](int plane, std::uint32_t px, std::uint32_t py) {
    const std::uint8_t* s = p.planes[plane].data + py * p.planes[plane].stride;
    return p.bits > 8 ? s[2 * px] | (s[2 * px + 1] << 8) : s[px];
  };
  // The unit scales 8-bit code values to the depth: 1, 4 or 16 for 8, 10 or 12 bits.
  const double n = p.bits, max_code = std::pow(2.0, n) - 1, unit = std::pow(2.0, n - 8);
  const double scale = full_range ? max_code : 224 * unit;
  const double luma = sample(0, x, y);
  double yn = full_range ? luma / max_code : (luma - 16 * unit) / (219 * unit);
  // Luma is clamped before the chroma terms are added. A limited-range code of 0 would otherwise
  // start at -0.07 and darken the result, and the kernels are held to this same order.
  yn = std::clamp(yn, 0.0, 1.0);
  double cb = 0, cr = 0;
  if (p.layout != ChromaLayout::I400) {
    // Each pixel takes the chroma sample that covers it, without interpolation: in 4:2:0, pixels 4
    // and 5 of a row both read column 2.
    cb = (sample(1, x >> sx, y >> sy) - std::pow(2.0, n - 1)) / scale;
    cr = (sample(2, x >> sx, y >> sy) - std::pow(2.0, n - 1)) / scale;
  }
  const double r = yn + 2 * (1 - double{m.kr}) * cr;
  const double b = yn + 2 * (1 - double{m.kb}) * cb;
  // Solves luma = kr * r + kg * g + kb * b for green, with kg = 1 - kr - kb. Red and blue go in
  // unclamped; clamping happens only on conversion to bytes.
  const double g = (yn - m.kr * r - m.kb * b) / (1 - double{m.kr} - double{m.kb});
  const auto byte = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
  return {byte(r), byte(g), byte(b)};
}

TEST(YuvToRgba, KernelsAgreeWithEachOtherAndWithTheFormula) {
  std::uint32_t seed = 1;
  std::size_t pixels = 0, off_by_one = 0;
  for (const ChromaLayout layout :
       {ChromaLayout::I400, ChromaLayout::I420, ChromaLayout::I422, ChromaLayout::I444}) {
    for (const int bits : {8, 10, 12}) {
      for (const int matrix_code : {1, 6, 9}) {
        for (const bool full_range : {false, true}) {
          // A width of 37 is no multiple of 4, 8, 16 or 32, so a kernel that takes such groups of
          // pixels also has to handle a remainder. The seed changes with each combination.
          const Planes p = random_planes(37, 9, bits, layout, seed++);
          const YuvMatrix m = *yuv_matrix(matrix_code);
          auto best = detail::yuv_to_rgba_with(detail::YuvKernels::Best, p.picture, m, full_range);
          auto portable =
              detail::yuv_to_rgba_with(detail::YuvKernels::Portable, p.picture, m, full_range);
          ASSERT_TRUE(best && portable);
          // The two kernels must agree byte for byte; the one-step tolerance below applies only
          // against the formula.
          ASSERT_TRUE(*best == *portable) << int(layout) << " " << bits << " " << matrix_code;
          for (std::uint32_t y = 0; y < 9; ++y) {
            for (std::uint32_t x = 0; x < 37; ++x) {
              const auto want = reference_rgb(p.picture, x, y, m, full_range);
              for (int k = 0; k < 3; ++k) {
                const int got = (*best)[(y * 37 + x) * 4 + k];
                ASSERT_LE(std::abs(got - want[k]), 1)
                    << int(layout) << " bits " << bits << " matrix " << matrix_code << " full "
                    << full_range << " at " << x << "," << y << " channel " << k;
                off_by_one += got != want[k];
              }
              ++pixels;
            }
          }
        }
      }
    }
  }
  // Fixed-point rounding differs from the formula only next to a rounding boundary.
  EXPECT_LT(off_by_one, pixels * 3 / 2000) << off_by_one << " of " << pixels * 3;
}

TEST(YuvToRgba, PlanesAreCheckedBeforeConversion) {
  // An odd height of 101 in 4:2:0 needs 51 chroma rows.
  EXPECT_EQ(yuv_plane_rows(ChromaLayout::I420, 1, 101), 51u);
  EXPECT_EQ(yuv_plane_rows(ChromaLayout::I422, 1, 101), 101u);
  EXPECT_EQ(yuv_plane_rows(ChromaLayout::I420, 0, 101), 101u);
  const auto bt709 = *yuv_matrix(1);
  // The planes belong to a temporary that lives until the end of the full expression; keeping only
  // its picture for later would leave dangling pointers.
  EXPECT_TRUE(
      yuv_to_rgba(uniform(7, 101, 8, ChromaLayout::I420, {16, 128, 128}).picture, bt709, false));
  // One chroma row fewer, 50 instead of the 51 needed.
  EXPECT_EQ(failure(yuv_to_rgba(uniform(7, 101, 8, ChromaLayout::I420, {16, 128, 128}, 1).picture,
                                bt709, false)),
            "yuv: plane too small");
  EXPECT_EQ(failure(yuv_to_rgba(uniform(4, 4, 8, ChromaLayout::I420, {0, 0, 0}).picture,
                                *yuv_matrix(0), true)),
            "yuv: identity matrix requires 4:4:4");

  // Strides whose rows run beyond what 64 bits can address; nothing is read.
  static const std::uint8_t sample = 0;
  YuvPicture huge{4, 3, 8, ChromaLayout::I400, {}};
  // With a stride of 2^63 the third row would start at 2^64, which 64 bits cannot hold. The stated
  // length is the maximum, so the plane does not count as too small first.
  huge.planes[0] = {&sample, UINT64_MAX, std::uint64_t{1} << 63};
  EXPECT_EQ(failure(yuv_to_rgba(huge, bt709, false)), "yuv: stride overflow");
  // Now the third row starts at 2^64 - 2, which still fits, but its 4 samples run past the end.
  huge.planes[0].stride = UINT64_MAX / 2;
  EXPECT_EQ(failure(yuv_to_rgba(huge, bt709, false)), "yuv: row overflow");
}

// ---- the decode loop against a scripted decoder ----

class ScriptedDecoder final : public Av1Decoder {
 public:
  // Answers of send, given the send's number from 0; consumes the data on 0.
  std::function<int(int)> on_send = [](int) { return 0; };
  // By default no picture is ever ready, so a script that changes nothing ends without frames.
  std::function<int()> on_get_picture = [] { return DAV1D_ERR(EAGAIN); };
  // Counts each call, retries included. With no stall, send 0 is the configuration and sends 1 to
  // 3 are the samples.
  int sends = 0;

  int send(Dav1dData* data) override {
    const int code = on_send(sends++);
    // Setting the size to 0 marks the data as consumed; with any other code it stays as it was, as
    // for data still to be sent.
    if (code == 0) data->sz = 0;
    return code;
  }
  // The picture is not filled in, so a script must not answer 0 here.
  int get_picture(Dav1dPicture*) override { return on_get_picture(); }
};

AvisTrack three_samples() {
  AvisTrack track;
  track.config = {0x0A, 0x0B};
  track.timescale = 1000;
  // The samples lie end to end, 10 bytes each, and fill the 30-byte file of the loop test exactly;
  // each lasts 100 ticks, here 100 ms.
  for (std::uint64_t i = 0; i < 3; ++i) track.samples.push_back({i * 10, 10, 100});
  return track;
}

TEST(AvisDecodeLoop, ScriptedDecoderFailures) {
  const Bytes file(30, 0x42);
  const AvisTrack track = three_samples();
  struct Case {
    const char* text;
    std::function<void(ScriptedDecoder&, std::atomic<bool>&)> script;
  };
  // The numbers in the texts are negated errno values, 22 for EINVAL and 12 for ENOMEM.
  const std::vector<Case> cases = {
      {"dav1d made no progress",
       [](ScriptedDecoder& d, std::atomic<bool>&) {
         d.on_send = [](int) { return DAV1D_ERR(EAGAIN); };
       }},
      {"dav1d_send_data failed (-22)",
       [](ScriptedDecoder& d, std::atomic<bool>&) {
         d.on_send = [](int n) { return n == 2 ? DAV1D_ERR(EINVAL) : 0; };
       }},
      {"dav1d_get_picture failed (-12)",
       [](ScriptedDecoder& d, std::atomic<bool>&) {
         d.on_get_picture = [] { return DAV1D_ERR(ENOMEM); };
       }},
      {"cancelled",  // set during the second sample's send
       [](ScriptedDecoder& d, std::atomic<bool>& cancel) {
         d.on_send = [&cancel](int n) {
           if (n == 2) cancel = true;
           return 0;
         };
       }},
      {"cancelled",  // set after the last send, seen by the drain
       [](ScriptedDecoder& d, std::atomic<bool>& cancel) {
         d.on_send = [&cancel](int n) {
           if (n == 3) cancel = true;
           return 0;
         };
       }},
      {"avis decoded no frames", [](ScriptedDecoder&, std::atomic<bool>&) {}},
  };
  for (const Case& c : cases) {
    ScriptedDecoder decoder;
    // Made anew for each case, since the scripts hold a reference to it and set it during the
    // decode.
    std::atomic<bool> cancel{false};
    c.script(decoder, cancel);
    EXPECT_EQ(failure(decode_avis_frames(decoder, file, track, std::nullopt, cancel)), c.text);
  }

  // A stall is given up after 64 retries of the first send.
  ScriptedDecoder stalled;
  stalled.on_send = [](int) { return DAV1D_ERR(EAGAIN); };
  (void)decode_avis_frames(stalled, file, track, std::nullopt, kNeverCancelled);
  // The first attempt plus 64 retries make 65 sends, all of the configuration; no sample is
  // reached.
  EXPECT_EQ(stalled.sends, 1 + kMaxStalledSends);
}

TEST(AvisDecodeLoop, DelaysComeFromTheSampleDurations) {
  AvisTrack track;
  track.timescale = 1000;
  // At a timescale of 1000 a tick is one millisecond. Only the durations matter to the delay; the
  // other fields are fillers.
  for (std::uint64_t d : {10'000u, 0u, 500u, 1u, 1999u}) track.samples.push_back({0, 1, d});
  EXPECT_EQ(avis_frame_delay(track, 0), std::chrono::seconds(2));  // 10 s is held to 2 s
  EXPECT_EQ(avis_frame_delay(track, 1), milliseconds(100));        // 0 ms
  EXPECT_EQ(avis_frame_delay(track, 2), milliseconds(500));
  EXPECT_EQ(avis_frame_delay(track, 3), milliseconds(1));
  EXPECT_EQ(avis_frame_delay(track, 4), milliseconds(1999));
  EXPECT_EQ(avis_frame_delay(track, -1), std::chrono::seconds(2));  // the configuration
  // An index past the end falls back to the first sample, whose 10 s are then held to 2 s.
  EXPECT_EQ(avis_frame_delay(track, 99), std::chrono::seconds(2));
  track.timescale = 3;
  // One tick of a third of a second: the fraction of a nanosecond is cut off, but the delay is not
  // rounded to whole milliseconds.
  EXPECT_EQ(avis_frame_delay(track, 3), std::chrono::nanoseconds(333'333'333));
}

TEST(AvisDecodeLoop, FrameSizeMustStayAndTheByteCapEndsTheSequence) {
  const AvisTrack track = three_samples();
  const auto frame = [](std::uint32_t w, std::uint32_t h) {
    return PixelBuffer(static_cast<std::size_t>(w) * h * 4, 0x40);
  };
  AvisDecodeState state(track);
  // The first frame kept sets the size that later ones must match.
  ASSERT_TRUE(append_avis_frame(state, frame(8, 8), 8, 8, 0));
  EXPECT_EQ(failure(append_avis_frame(state, frame(8, 6), 8, 6, 1)),
            "avis render size changed mid-sequence");

  // A box that brings both sizes to the same result lets the sequence play.
  AvisDecodeState boxed(track);
  boxed.max_size = ImageSize{10, 10};
  ASSERT_TRUE(append_avis_frame(boxed, frame(100, 100), 100, 100, 0));
  // Sizes are compared after fitting: a height of 99 * 10 / 100 = 9.9 becomes 10, the same as the
  // first frame's.
  ASSERT_TRUE(append_avis_frame(boxed, frame(100, 99), 100, 99, 1));
  EXPECT_EQ(boxed.frames.size(), 2u);
  EXPECT_EQ(boxed.frames[1].width, 10u);

  AvisDecodeState capped(track);
  // Room for exactly two frames of 256 bytes. Reaching the cap exactly is allowed; the third frame
  // would exceed it, so it is dropped and done is set, without an error.
  capped.max_bytes = 2 * 8 * 8 * 4;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(append_avis_frame(capped, frame(8, 8), 8, 8, i));
  EXPECT_EQ(capped.frames.size(), 2u);
  EXPECT_TRUE(capped.done);
}

TEST(Dav1dShim, VersionCheckAcceptsApiMajorSixAndSeven) {
  EXPECT_TRUE(dav1d_shim_version_ok());  // Debian 12's dav1d 1.0 has API major 6
  // The major version sits in the third byte from the right, so 0x060600 is major 6; the minor and
  // patch parts do not affect the answer.
  for (unsigned v : {0x060600u, 0x060000u, 0x070100u}) EXPECT_TRUE(dav1d_api_version_supported(v));
  for (unsigned v : {0x050000u, 0x080000u, 0u}) EXPECT_FALSE(dav1d_api_version_supported(v));
  EXPECT_EQ(dav1d_version_mismatch_text("1.0.0").rfind("dav1d version mismatch (linked 1.0.0)", 0),
            0u);
  // These bytes are not valid UTF-8, so a placeholder takes the place of the version and the
  // message stays readable text.
  EXPECT_EQ(dav1d_version_mismatch_text("\xff\xfe")
                .rfind("dav1d version mismatch (linked <non-utf8>)", 0),
            0u);
}

}  // namespace
}  // namespace rk::decode
