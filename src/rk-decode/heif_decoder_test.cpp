// HEIC and AVIF stills made by heif-enc and avifenc: the libheif route, its labels, sizes and
// alpha; the routes that lead to the system-imaging decoder instead (PQ / HLG colour, embedded
// thumbnails with a preview allowed, RK_HEIC_BACKEND=wic) and what it makes of them.

#include "rk-decode/heif_decoder.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdlib>
#include <random>

#include "rk-decode/avif_sequence_fixtures.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/heif_canvas.h"
#include "rk-decode/stills_test_fixtures.h"
#include "rk-decode/system_imaging_decoder.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::tool;

// Encoder inputs (PNG files made by convert), made once per process.
const std::string& gradient_png() {
  static const std::string path = [] {
    tool("convert -size 64x48 gradient:red-blue -depth 8 PNG24:{out}", "heif-gradient.png");
    return testing::scratch_path("heif-gradient.png");
  }();
  return path;
}

const std::string& half_alpha_png() {
  static const std::string path = [] {
    tool("convert -size 40x30 'xc:rgba(255,0,0,0.5)' -depth 8 PNG32:{out}", "heif-alpha.png");
    return testing::scratch_path("heif-alpha.png");
  }();
  return path;
}

// A 16-bit PNG whose every sample is `level` (0..65535), for the HDR encodes.
std::string flat_png16(int level, const std::string& name) {
  tool(fmt::format("convert -size 32x24 'xc:rgb({0},{0},{0})' -depth 16 PNG48:{{out}}",
                   fmt::format("{:.4f}%", level * 100.0 / 65535.0)),
       name);
  return testing::scratch_path(name);
}

TEST(DecodeHeif, HeicAndAvifStillsThroughLibheif) {
  const Bytes heic = tool("heif-enc -q 90 " + gradient_png() + " -o {out}", "still.heic");
  const Bytes avif = tool("avifenc -s 10 " + gradient_png() + " {out}", "still.avif");
  ASSERT_FALSE(heic.empty());
  ASSERT_FALSE(avif.empty());
  struct Case {
    const char* name;
    const Bytes& bytes;
    std::string_view label;
  };
  for (const Case& c : {Case{"a.heic", heic, "HEIC"}, Case{"a.avif", avif, "AVIF"}}) {
    auto image = decode_image(c.name, c.bytes, std::nullopt, false);
    ASSERT_TRUE(image) << c.name << ": " << image.error().text();
    EXPECT_EQ(image->format_label, c.label);
    EXPECT_EQ(image->width, 64u);
    EXPECT_EQ(image->height, 48u);
    EXPECT_EQ(image->pixel_format, PixelFormat::Rgba8);
    EXPECT_FALSE(image->is_preview);
    EXPECT_FALSE(image->fallback_note) << *image->fallback_note;
    // The gradient runs from red at the top to blue at the bottom.
    const auto* top = testing::pixel_at(*image, 32, 1);
    const auto* bottom = testing::pixel_at(*image, 32, 46);
    EXPECT_GT(top[0], 200) << c.name;
    EXPECT_LT(top[2], 60) << c.name;
    EXPECT_GT(bottom[2], 200) << c.name;
    EXPECT_EQ(top[3], 255);

    auto boxed = decode_image(c.name, c.bytes, ImageSize{16, 16}, false);
    ASSERT_TRUE(boxed) << boxed.error().text();
    EXPECT_EQ(boxed->width, 16u);
    EXPECT_EQ(boxed->height, 12u);
    EXPECT_EQ(boxed->full_width, 64u);
    EXPECT_EQ(boxed->full_height, 48u);
  }
}

// A grid primary image (avifenc's 2 x 2 tiles): its canvas is read from the grid's own item data
// (where libheif sizes it from), and it decodes as one picture.
TEST(DecodeHeif, AGridsCanvasIsReadFromItsOwnData) {
  // avifenc's cells are at least 64 x 64.
  tool("convert -size 128x192 gradient:red-blue -depth 8 PNG24:{out}", "heif-tall.png");
  const Bytes grid = tool("avifenc -s 10 --grid 2x2 " + testing::scratch_path("heif-tall.png") +
                              " {out}",
                          "grid.avif");
  ASSERT_FALSE(grid.empty());
  const auto canvas = heif_derived_canvas(grid);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(*canvas, (ImageSize{128, 192}));
  auto image = decode_heif({grid, std::nullopt, false});
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 128u);
  EXPECT_EQ(image->height, 192u);
  // A still that is not derived from others has none; a file cut inside its metadata neither.
  const Bytes plain = tool("avifenc -s 10 " + gradient_png() + " {out}", "plain.avif");
  EXPECT_FALSE(heif_derived_canvas(plain));
  for (std::size_t cut = 0; cut < grid.size(); cut += 7) {
    const auto part = heif_derived_canvas(std::span(grid).first(cut));
    if (part) EXPECT_EQ(*part, (ImageSize{128, 192})) << cut;
  }
}

TEST(DecodeHeif, AlphaIsKept) {
  const Bytes heic = tool("heif-enc -q 95 " + half_alpha_png() + " -o {out}", "alpha.heic");
  const Bytes avif = tool("avifenc -s 10 " + half_alpha_png() + " {out}", "alpha.avif");
  for (const Bytes* bytes : {&heic, &avif}) {
    ASSERT_FALSE(bytes->empty());
    auto image = decode_bytes(*bytes, std::nullopt, false);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->width, 40u);
    const auto* p = testing::pixel_at(*image, 20, 15);
    EXPECT_NEAR(p[3], 128, 3);
    EXPECT_GT(p[0], 230);
    EXPECT_LT(p[1], 25);
  }
}

// An image sequence whose brands are the sequence's only, which libheif refuses: its first frame,
// as the sequence decode reads it, is the still, with libheif's refusal as the note. One that
// also lists the still brands stays libheif's.
TEST(DecodeHeif, AnImageSequenceLibheifRefusesShowsItsFirstFrame) {
  using testing::SequenceBrands;
  struct Case {
    const char* name;
    bool alpha;
    SequenceBrands brands;
  };
  for (const Case& c : {Case{"seq", false, SequenceBrands::AnimationOnly},
                        Case{"seq-alpha", true, SequenceBrands::AnimationOnly},
                        Case{"seq-still", true, SequenceBrands::AsAvifencWrites}}) {
    SCOPED_TRACE(c.name);
    const auto sequence = testing::avif_sequence(testing::scratch_dir(), c.name, c.alpha, c.brands);
    ASSERT_TRUE(sequence) << "convert, ffmpeg, avifenc or avifdec failed";
    const Bytes file = testing::read_bytes(sequence->file);
    auto image = decode_image(sequence->file.string(), file, std::nullopt, false);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->format_label, "AVIF");
    EXPECT_EQ(image->width, testing::kAvifSequenceWidth);
    EXPECT_EQ(image->height, testing::kAvifSequenceHeight);
    EXPECT_LT(testing::mean_rgb_diff(image->pixels, sequence->frames[0]), 1.5);
    if (c.brands == SequenceBrands::AnimationOnly) {
      ASSERT_TRUE(image->fallback_note);
      EXPECT_NE(image->fallback_note->find("supported brands"), std::string::npos)
          << *image->fallback_note;
      EXPECT_EQ(image->pixels[3], 255);  // the sequence decode shows frames opaque
    } else {
      EXPECT_FALSE(image->fallback_note) << *image->fallback_note;
      EXPECT_NEAR(image->pixels[3], 128, 2);  // libheif's alpha
    }

    auto boxed = decode_bytes(file, ImageSize{16, 16}, true);
    ASSERT_TRUE(boxed) << boxed.error().text();
    EXPECT_EQ(boxed->width, 16u);
    EXPECT_EQ(boxed->height, 12u);
    EXPECT_EQ(boxed->full_width, testing::kAvifSequenceWidth);
  }
}

TEST(DecodeHeif, DamagedFilesGiveLibheifsMessageAndNoFallback) {
  Bytes heic = tool("heif-enc -q 50 " + gradient_png() + " -o {out}", "damaged.heic");
  ASSERT_GT(heic.size(), 200u);
  const Bytes truncated(heic.begin(), heic.begin() + static_cast<std::ptrdiff_t>(heic.size() / 3));
  auto result = decode_image("cut.heic", truncated, std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("corrupt image: ")) << result.error().text();
  EXPECT_NE(result.error().message().find("(code "), std::string::npos) << result.error().text();
  EXPECT_NE(result.error().message().find(" subcode "), std::string::npos);
}

TEST(DecodeHeif, MutatedFilesGiveAnImageOrAnError) {
  const std::string png = testing::scratch_path("heif-small.png");
  tool("convert -size 19x13 gradient:red-blue PNG24:{out}", "heif-small.png");
  const Bytes heic = tool("heif-enc -q 60 " + png + " -o {out}", "mutate.heic");
  const Bytes avif = tool("avifenc -s 10 " + png + " {out}", "mutate.avif");
  std::mt19937 rng(11);
  for (const Bytes* original : {&heic, &avif}) {
    ASSERT_FALSE(original->empty());
    for (int i = 0; i < 120; ++i) {
      Bytes b = *original;
      if (i % 3 == 0) {
        b.resize(rng() % b.size());
      } else {
        for (int k = 0; k < 3; ++k)
          b[rng() % b.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      }
      auto image = decode_image("m.heic", b, i % 2 ? std::optional(ImageSize{8, 8}) : std::nullopt,
                                i % 4 == 1);
      if (image) {
        EXPECT_EQ(image->pixels.size(),
                  std::size_t{image->width} * image->height * image->bytes_per_pixel());
      } else {
        EXPECT_FALSE(image.error().text().empty());
      }
    }
  }
}

TEST(CheckHeifError, SuccessAndFailureTexts) {
  EXPECT_FALSE(check_heif_error(heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"}));
  const auto e = check_heif_error(
      heif_error{heif_error_Invalid_input, heif_suberror_No_ftyp_box, "No ftyp box"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), fmt::format("No ftyp box (code {} subcode {})",
                                      static_cast<int>(heif_error_Invalid_input),
                                      static_cast<int>(heif_suberror_No_ftyp_box)));
  const auto unnamed =
      check_heif_error(heif_error{heif_error_Decoder_plugin_error, heif_suberror_Unspecified, ""});
  ASSERT_TRUE(unnamed);
  EXPECT_TRUE(unnamed->message().starts_with("libheif error (code ")) << unnamed->message();
}

TEST(DecodeHeif, ThumbnailServesAPreviewThatKnowsTheMainSize) {
  const Bytes heic = tool("heif-enc -q 90 -t 16 " + gradient_png() + " -o {out}", "thumb.heic");
  ASSERT_FALSE(heic.empty());
  auto preview = decode_image("t.heic", heic, std::nullopt, true);
  ASSERT_TRUE(preview) << preview.error().text();
  EXPECT_TRUE(preview->is_preview);
  EXPECT_EQ(preview->width, 16u);
  EXPECT_EQ(preview->height, 12u);
  EXPECT_EQ(preview->full_width, 64u);
  EXPECT_EQ(preview->full_height, 48u);
  EXPECT_EQ(preview->format_label, "HEIC");

  // No preview allowed: the main image through libheif.
  auto full = decode_image("t.heic", heic, std::nullopt, false);
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_FALSE(full->is_preview);
  EXPECT_EQ(full->width, 64u);

  // A file without a thumbnail: the system-imaging decoder's ordinary decode follows.
  const Bytes plain = tool("heif-enc -q 90 " + gradient_png() + " -o {out}", "plain.heic");
  auto ordinary = decode_system_imaging({plain, std::nullopt, true});
  ASSERT_TRUE(ordinary) << ordinary.error().text();
  EXPECT_FALSE(ordinary->is_preview);
  EXPECT_EQ(ordinary->width, 64u);
  EXPECT_EQ(ordinary->format_label, "HEIC");
}

// PQ and HLG encodes of flat grey: the signal that stands for SDR white (203 nits) comes out
// near 1.0, and full-scale PQ (10,000 nits) far above it.
TEST(DecodeHeif, PqAndHlgStillsBecomeLinearHalfFloats) {
  // PQ: 203 nits is a signal of 0.5807; HLG: reference white is 0.75.
  struct Case {
    const char* name;
    std::string cicp;
    double signal;
    float expected;
  };
  const Case cases[] = {
      {"white.pq.avif", "9/16/9", 0.5807, 1.0f},
      {"peak.pq.avif", "9/16/9", 1.0, 10000.0f / 203.0f},
      {"white.hlg.avif", "9/18/9", 0.75, 1.0f},
  };
  for (const Case& c : cases) {
    const std::string png =
        flat_png16(static_cast<int>(c.signal * 65535), std::string(c.name) + ".png");
    const Bytes avif =
        tool("avifenc -s 10 -d 10 -y 444 --min 0 --max 0 --cicp " + c.cicp + " " + png + " {out}",
             c.name);
    ASSERT_FALSE(avif.empty()) << c.name;
    auto image = decode_image(c.name, avif, std::nullopt, false);
    ASSERT_TRUE(image) << c.name << ": " << image.error().text();
    EXPECT_EQ(image->pixel_format, PixelFormat::Rgba16F);
    EXPECT_EQ(image->format_label, "AVIF");
    EXPECT_EQ(image->width, 32u);
    EXPECT_EQ(image->pixels.size(), 32u * 24 * 8);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(testing::half_at(*image, 10, 10, ch), c.expected, c.expected * 0.04f)
          << c.name << " channel " << ch;
    }
    EXPECT_FLOAT_EQ(testing::half_at(*image, 10, 10, 3), 1.0f);
    EXPECT_NEAR(image->peak, std::max(c.expected, 1.0f), c.expected * 0.04f) << c.name;
    EXPECT_FALSE(image->colour.needs_conversion);
  }
}

TEST(DecodeHeif, TenBitPqGradientKeepsItsHighlightsAndResamplesInFloat) {
  tool("convert -size 64x48 gradient:white-black -depth 16 PNG48:{out}", "pq-gradient.png");
  const Bytes avif = tool(
      "avifenc -s 10 -d 10 --cicp 9/16/9 " + testing::scratch_path("pq-gradient.png") + " {out}",
      "pq-gradient.avif");
  ASSERT_FALSE(avif.empty());
  auto image = decode_image("g.avif", avif, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->pixel_format, PixelFormat::Rgba16F);
  EXPECT_GT(image->peak, 1.0f);
  EXPECT_GT(testing::half_at(*image, 32, 0, 1), 10.0f);

  auto boxed = decode_image("g.avif", avif, ImageSize{32, 32}, false);
  ASSERT_TRUE(boxed) << boxed.error().text();
  EXPECT_EQ(boxed->pixel_format, PixelFormat::Rgba16F);
  EXPECT_EQ(boxed->width, 32u);
  EXPECT_EQ(boxed->height, 24u);
  EXPECT_EQ(boxed->full_width, 64u);
  EXPECT_EQ(boxed->full_height, 48u);
  EXPECT_EQ(boxed->pixels.size(), 32u * 24 * 8);
  EXPECT_GT(boxed->peak, 1.0f);
  // Light decreases downwards in the reduced image as well.
  EXPECT_GT(testing::half_at(*boxed, 16, 2, 1), testing::half_at(*boxed, 16, 20, 1));
}

// The backend switch is read once per process, so it is tried in a fresh child process: with
// RK_HEIC_BACKEND=WiC a damaged HEIC fails in the system-imaging decoder (its text), not in
// libheif (whose text carries libheif's code and subcode).
TEST(HeicBackend, ValueWicInAnyCaseKeepsHeicOffLibheif) {
  const Bytes heic = tool("heif-enc -q 50 " + gradient_png() + " -o {out}", "backend.heic");
  ASSERT_GT(heic.size(), 200u);
  const Bytes truncated(heic.begin(), heic.begin() + static_cast<std::ptrdiff_t>(heic.size() / 3));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("RK_HEIC_BACKEND", "WiC", 1);
        const bool off = !heic_backend_is_libheif();
        auto cut = decode_image("cut.heic", truncated, std::nullopt, false);
        auto whole = decode_image("whole.heic", heic, std::nullopt, false);
        const bool through_system = !cut && cut.error().message().starts_with("libvips: ") &&
                                    whole && whole->format_label == "HEIC" && whole->width == 64;
        std::exit(off && through_system ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(heic_backend_is_libheif());
}

}  // namespace
}  // namespace rk::decode
