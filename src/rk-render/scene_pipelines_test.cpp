// The six pipelines drawn for real: the present pass's tone curve and roll-off, the planar
// scene pass's PQ and HLG, the still modes of the scene pass, and the layer pipelines' blending.
#include "rk-render/scene_pipelines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "rk-render/colour_uniforms.h"
#include "rk-render/frame_passes.h"
#include "rk-render/render_test_support.h"
#include "rk-render/texture_upload.h"

namespace rk::render {
namespace {

using platform::BufferUsage;
using platform::GpuBindGroup;
using platform::GpuBuffer;
using platform::GpuTexture;
using platform::TextureFormat;
using test::read_rgba16f;
using test::render_target;
using test::texture_from;

// The reference for the shader's function of the same name, in double precision. Clamping first
// keeps a negative base away from pow and sends light above 1 to 1. Up to 0.0031308 the curve is a
// straight line; above it 0.53125, for instance, gives about 0.756.
double srgb_oetf(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
// The reference for the extended Reinhard curve, where `lw` is the input that comes out as 1. With
// lw = 4, an input of 4 gives 4 * (1 + 4/16) / 5 = 1 and an input of 1 gives 1.0625 / 2 = 0.53125.
// Negative input counts as 0.
double reinhard(double v, double lw) {
  const double x = std::max(v, 0.0);
  return x * (1 + x / (lw * lw)) / (1 + x);
}

// Half-float targets hold about three decimal digits.
void expect_half_near(float actual, double expected, const char* what) {
  // The tolerance is relative, with a floor for values near 0 where a relative one would vanish:
  // 49.26 may be off by about 0.074, while anything below about 0.067 gets the fixed 1e-4.
  EXPECT_NEAR(actual, expected, std::max(std::abs(expected) * 1.5e-3, 1e-4)) << what;
}

// The fixture of every test here: a device, the pipelines built on it and one full-target quad.
// `device` stays the first member because the others are made from it; members are constructed in
// this order and destroyed in reverse, so it outlives them.
struct Gpu {
  platform::GpuDevice device = rk::testing::make_test_device();
  UploadRing ring;
  ScenePipelines pipelines;
  GpuBuffer quad, indices;

  // `surface` decides the present pipeline's target format, while the scene pipeline stays
  // half-float. The half-float default lets a test read back present results that are negative or
  // above 1, which an 8-bit surface would clip.
  explicit Gpu(TextureFormat surface = TextureFormat::Rgba16Float) {
    auto created = create_scene_pipelines(device, surface);
    EXPECT_TRUE(created) << created.error().text;
    pipelines = *created;
    // A quad over the whole target, texture coordinates (0, 0) at the top-left.
    const std::array<float, 16> v = {-1, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
    // Four vertices of x, y, u, v, clockwise from the top-left corner: 16 floats of 4 bytes make
    // the 64 bytes given as the size.
    quad = *device.create_buffer_init({.label = "vbuf", .size = 64, .usage = BufferUsage::Vertex},
                                      std::as_bytes(std::span(v)));
    // Two triangles sharing the diagonal from vertex 0 to vertex 2; six 16-bit indices take 12
    // bytes.
    const std::array<std::uint16_t, 6> i = {0, 1, 2, 0, 2, 3};
    indices = *device.create_buffer_init({.label = "ibuf", .size = 12, .usage = BufferUsage::Index},
                                         std::as_bytes(std::span(i)));
  }

  // Each call makes a new buffer, so the record bound for one draw is never overwritten by that of
  // the next.
  GpuBuffer uniform(std::span<const std::byte> bytes) {
    return *device.create_buffer_init(
        {.label = "u", .size = bytes.size(), .usage = BufferUsage::Uniform}, bytes);
  }

  platform::GpuSampler sampler() { return *device.create_sampler(picture_sampler_descriptor()); }

  // Returns void because the ASSERT macros need it. A failed assertion leaves this function alone,
  // and the caller still carries on to its readback.
  void submit(platform::GpuCommandEncoder& encoder) {
    auto commands = encoder.finish();
    ASSERT_TRUE(commands) << commands.error().text;
    auto submitted = device.queue().submit(std::move(*commands));
    ASSERT_TRUE(submitted) << submitted.error().text;
  }

  // One scene-type pass of the full-target quad into a w x h half-float target, read back.
  std::vector<float> draw_quad(const platform::GpuRenderPipeline& pipeline,
                               const GpuBindGroup& group, std::uint32_t w, std::uint32_t h,
                               platform::GpuColour clear) {
    // The submit has to come before the readback, which reads what the queue has drawn. The result
    // is row by row with four floats to a texel, so channel c of texel (x, y) is at (y * w + x) *
    // 4 + c.
    GpuTexture target = render_target(device, w, h);
    auto encoder = device.create_command_encoder("quad");
    encode_scene_pass(encoder, *target.create_view(), pipeline, group, quad, indices, clear);
    submit(encoder);
    return read_rgba16f(device, target);
  }

  // The present pass of a 4 x 1 scene holding `values` (grey texels) into a 4 x 1 target.
  GpuTexture present(const std::vector<float>& values, Present record, TextureFormat surface) {
    // `values` must hold four numbers, one for each texel of the 4 x 1 scene. As the texels are
    // grey, all three colour channels take the same curve and the tests can check red alone, at
    // indices 0, 4, 8 and 12.
    std::vector<float> texels;
    for (float v : values) texels.insert(texels.end(), {v, v, v, 1});
    GpuTexture scene =
        texture_from(device, ring, 4, 1, TextureFormat::Rgba16Float, test::half_bytes(texels));
    // The same binding numbers as the present shader declares and create_scene_target fills: scene
    // view 0, sampler 1, present record 2.
    GpuBindGroup group = *device.create_bind_group(
        {.label = "tonemap-bg",
         .layout = pipelines.tonemap_layout,
         .entries = {{0, *scene.create_view()},
                     {1, sampler()},
                     {2, platform::GpuBufferBinding{uniform(record.bytes())}}}});
    // `surface` must be the format this fixture was constructed with, since a render pipeline can
    // draw only into targets of the format it was built for.
    GpuTexture target = render_target(device, 4, 1, surface);
    auto encoder = device.create_command_encoder("present");
    encode_present_pass(encoder, *target.create_view(), pipelines.present, group);
    submit(encoder);
    return target;
  }
};

// Building for an 8-bit surface separates the formats: only the present pipeline may take it over,
// and the scene pipeline has to remain half-float. The source factor is enough to tell the blend
// modes apart, being the source alpha for straight blending and one for premultiplied.
TEST(ScenePipelines, AllSixBuildWithTheirTargetsAndBlending) {
  Gpu gpu(TextureFormat::Rgba8Unorm);
  const ScenePipelines& p = gpu.pipelines;
  EXPECT_EQ(p.scene.label(), "rk-scene-pipeline");
  EXPECT_EQ(p.scene.target_format(), TextureFormat::Rgba16Float);
  EXPECT_EQ(p.present.target_format(), TextureFormat::Rgba8Unorm);
  // The present pass replaces what the surface held, so it has no blend state at all.
  EXPECT_FALSE(p.present.blend());
  const auto straight = platform::GpuBlendState::alpha_blending();
  const auto premultiplied = platform::GpuBlendState::premultiplied_alpha_blending();
  EXPECT_EQ(p.scene.blend()->colour.src_factor, straight.colour.src_factor);
  EXPECT_EQ(p.scene_planar.blend()->colour.src_factor, straight.colour.src_factor);
  EXPECT_EQ(p.overlay.blend()->colour.src_factor, straight.colour.src_factor);
  // Subtitle and UI texels arrive already multiplied by their alpha; multiplying again in the
  // blend would darken their translucent parts.
  EXPECT_EQ(p.subtitle.blend()->colour.src_factor, premultiplied.colour.src_factor);
  EXPECT_EQ(p.ui_composite.blend()->colour.src_factor, premultiplied.colour.src_factor);
  // Luma, sampler, colour record and chroma, at bindings 0 to 3.
  EXPECT_EQ(p.planar_layout.entries().size(), 4u);
}

TEST(ScenePipelines, TheSdrPresentToneMapsToTheWhitePoint) {
  Gpu gpu;
  // White point 4: 4 maps to 1, 1 to 0.53125 before the sRGB curve; negative light is black.
  const auto out =
      read_rgba16f(gpu.device, gpu.present({4.0f, 1.0f, -0.5f, 0.25f}, present_record(4, 0, false),
                                           TextureFormat::Rgba16Float));
  expect_half_near(out[0], 1.0, "4 -> 1");
  expect_half_near(out[4], srgb_oetf(0.53125), "1 -> 0.53125");
  EXPECT_EQ(out[8], 0.0f) << "negative -> 0";
  // 0.25 * (1 + 0.25/16) / 1.25 = 0.203125, which the sRGB curve lifts to about 0.488.
  expect_half_near(out[12], srgb_oetf(reinhard(0.25, 4)), "0.25");
  EXPECT_EQ(out[3], 1.0f);

  // Into an 8-bit surface; white point 1 passes SDR content and clips what is above white.
  Gpu sdr(TextureFormat::Rgba8Unorm);
  // With white point 1 the curve is the identity, v * (1 + v) / (1 + v), so 2 stays 2 until the
  // clamp ahead of the sRGB curve brings it to 1 and code 255.
  auto bytes = *platform::read_texture_level(
      sdr.device, sdr.present({2.0f, 0.5f, -0.5f, 1.0f}, present_record(1, 0, false),
                              TextureFormat::Rgba8Unorm));
  EXPECT_EQ(bytes[0], 255);
  // 0.5 encodes to 0.7354, and 0.7354 * 255 = 187.5 rounds to code 188.
  EXPECT_EQ(bytes[4], std::uint8_t(std::lround(srgb_oetf(0.5) * 255)));
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[12], 255);
}

TEST(ScenePipelines, TheHdrPresentRollsOffOrPassesThrough) {
  Gpu gpu;
  // The record holds white point 1, headroom 4 and the HDR flag. With m = 4 - 1 = 3, an input of 2
  // is t = 1 above the knee and gives 1 + 3 * 1 / (1 + 3) = 1.75.
  const auto rolled = read_rgba16f(
      gpu.device,
      gpu.present({2.0f, 100.0f, -0.5f, 0.5f}, Present{{1, 4, 1, 0}}, TextureFormat::Rgba16Float));
  expect_half_near(rolled[0], 1.75, "2 -> 1.75");
  // Here t = 99, so 1 + 3 * 99 / 102 = 3.912: close to the headroom of 4 without reaching it.
  expect_half_near(rolled[4], 3.912, "100 -> 3.912");
  EXPECT_EQ(rolled[8], -0.5f) << "wide-gamut negatives are kept";
  // Values up to 1 are returned untouched, and 0.5 is exact in half floats, so an exact comparison
  // holds.
  EXPECT_EQ(rolled[12], 0.5f);
  // A headroom of 0 switches the roll-off off, so even 100 comes through unchanged although the
  // HDR flag is still set.
  const auto passed = read_rgba16f(
      gpu.device,
      gpu.present({2.0f, 100.0f, -0.5f, 0.5f}, Present{{1, 0, 1, 0}}, TextureFormat::Rgba16Float));
  EXPECT_EQ(passed[0], 2.0f);
  EXPECT_EQ(passed[4], 100.0f);
  EXPECT_EQ(passed[8], -0.5f);
}

// One planar frame and its outcome. Chroma is neutral, which makes every pixel grey, so a single
// expected number per column serves red, green and blue.
struct PlanarCase {
  const char* name;
  TransferMode mode;
  std::array<float, 4> luma;  // normalised; stored as 16-bit words
  // Luma offset, luma scale, chroma centre and chroma scale, in the order the planar shader reads
  // them: yn = (y - range[0]) * range[1].
  std::array<float, 4> range;
  std::array<double, 4> expected;
};

TEST(ScenePipelines, PlanarFramesDecodePqAndHlgToSceneLight) {
  Gpu gpu;
  // Neutral chroma is the word 32768, which a 16-bit texture samples as just above 0.5.
  // Subtracting exactly that makes both colour differences 0 under any chroma scale; subtracting
  // 0.5 would leave a slight tint.
  const float centre = 32768.0f / 65535.0f;
  // In the limited-range case 0.0625 is stored as word 4096, exactly the black level, and gives 0.
  // 0.03 lands below it, at about -0.038, and is held at 0, while 1.0 lands at about 1.096 and is
  // held at 1.
  const PlanarCase cases[] = {
      {"PQ",
       TransferMode::Pq,
       {0.5807f, 0.75f, 1.0f, 0.0f},
       {0, 1, centre, 1},
       {1.0001, 4.844, 49.26, 0}},
      {"HLG",
       TransferMode::Hlg,
       {0.5f, 0.75f, 1.0f, 0.0f},
       {0, 1, centre, 1},
       {0.2497, 1.0007, 4.926, 0}},
      // Limited range: luma below the black level is held at 0 before the curve.
      {"below black",
       TransferMode::ParametricCurve,
       {0.0f, 0.03f, 0.0625f, 1.0f},
       {4096.0f / 65535.0f, 65535.0f / 56064.0f, centre, 65535.0f / 57344.0f},
       {0, 0, 0, 1}},
  };
  for (const PlanarCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 4 x 2 luma, both rows alike; 2 x 1 neutral chroma.
    std::vector<std::uint8_t> luma(4 * 2 * 2), chroma(2 * 1 * 4);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Rounded to the nearest code, so 0.5 * 65535 = 32767.5 is stored as 32768. Copying the
        // bytes avoids writing a 16-bit value through a pointer into a byte vector.
        const auto word = std::uint16_t(std::lround(c.luma[x] * 65535.0f));
        std::memcpy(luma.data() + (y * 4 + x) * 2, &word, 2);
      }
    }
    // Two texels of two channels each make four words.
    for (int i = 0; i < 4; ++i) {
      const std::uint16_t word = 32768;
      std::memcpy(chroma.data() + i * 2, &word, 2);
    }
    GpuTexture y_plane = texture_from(gpu.device, gpu.ring, 4, 2, TextureFormat::R16Unorm, luma);
    GpuTexture uv_plane =
        texture_from(gpu.device, gpu.ring, 2, 1, TextureFormat::Rg16Unorm, chroma);

    // BT.2020 coefficients, identity primaries; a gamma 2.2 curve for the parametric case.
    const double kr = 0.2627, kb = 0.0593, kg = 1 - kr - kb;
    decode::ColourTransform colour;
    // The order is g, a, b, c, d, e, f. With d = 0 no clamped sample falls in the linear part, so
    // the curve is plainly x^2.2.
    colour.trc = {2.2f, 1, 0, 0, 0, 0, 0};
    ColorXf xf = still_color_xf(colour, c.mode, 1.0f);
    // The fourth component of each matrix row, and scale[2], carry the YCbCr factors the planar
    // shader adds: red gets 1.4746 times V, green loses 0.1646 times U and 0.5714 times V, and
    // blue gets 1.8814 times U. The row's first three components stay the primaries matrix.
    xf.r0[3] = float(2 * (1 - kr));
    xf.r1[3] = float(2 * kb * (1 - kb) / kg);
    xf.r2[3] = float(2 * kr * (1 - kr) / kg);
    xf.scale[2] = float(2 * (1 - kb));
    xf.range = c.range;
    GpuBindGroup group = *gpu.device.create_bind_group(
        {.label = "planar-bg",
         .layout = gpu.pipelines.planar_layout,
         .entries = {{0, *y_plane.create_view()},
                     {1, gpu.sampler()},
                     {2, platform::GpuBufferBinding{gpu.uniform(xf.bytes())}},
                     {3, *uv_plane.create_view()}}});
    // Target and luma plane are both 4 x 2, so each pixel centre falls on a luma texel centre and
    // samples that stored value unmixed.
    const auto out = gpu.draw_quad(gpu.pipelines.scene_planar, group, 4, 2, {});
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 4; ++x) {
        const float* texel = &out[(row * 4 + x) * 4];
        for (int channel = 0; channel < 3; ++channel) {
          EXPECT_TRUE(std::isfinite(texel[channel]));
          expect_half_near(texel[channel], c.expected[x], c.name);
        }
        EXPECT_EQ(texel[3], 1.0f);
      }
    }
  }
}

TEST(ScenePipelines, StillsDecodeByTheirTransferMode) {
  Gpu gpu;
  // Every code in red, the codes reversed in green and scrambled in blue, opaque: each mode's
  // curve is checked at every 8-bit code, on both sides of its linear segment.
  std::vector<std::uint8_t> codes(256 * 4);
  for (int i = 0; i < 256; ++i) {
    // 37 is odd, so i * 37 modulo 256 visits every code once and blue covers the full range as
    // well; i = 7 gives 259 & 255 = 3.
    const std::array<int, 4> texel = {i, 255 - i, (i * 37) & 255, 255};
    std::copy(texel.begin(), texel.end(), codes.begin() + i * 4);
  }
  GpuTexture eight_bit =
      texture_from(gpu.device, gpu.ring, 256, 1, TextureFormat::Rgba8Unorm, codes);
  // Linear light as it comes, each value exact in half floats: tiny, above white, up to the
  // half-float maximum, negative (wide gamut); it must reach the scene unchanged.
  std::vector<float> light;
  for (int i = 0; i < 256; ++i) {
    // Sixteen steps to each power of two: i = 40 gives 9/16 * 2^-6 = 0.0087890625. The smallest
    // magnitude used is v / 4 = 2^-14, the smallest normal half float, and the numerators, 48 at
    // most, fit the significand, so nothing is rounded.
    const float v = std::ldexp(float(1 + i % 16) / 16.0f, i / 16 - 8);  // 2^-12 .. 2^7
    light.insert(light.end(), {i == 255 ? 65504.0f : v, -v / 4, 3 * v, 1});
  }
  GpuTexture linear = texture_from(gpu.device, gpu.ring, 256, 1, TextureFormat::Rgba16Float,
                                   test::half_bytes(light));
  // The reference decode. The linear part ends between codes 10 (0.0392) and 11 (0.0431).
  const auto s2l = [](double x) {
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  decode::ColourTransform srgb_curve;
  // The sRGB curve written out as parameters: 1/1.055, 0.055/1.055, 1/12.92 and the threshold
  // 0.04045. It has to agree with the reference decode used for the built-in sRGB mode.
  srgb_curve.trc = {2.4f, 0.94786733f, 0.052132703f, 0.07739938f, 0.04045f, 0, 0};
  srgb_curve.matrix = {0, 0, 1, 0, 1, 0, 1, 0, 0};  // red and blue swapped
  srgb_curve.needs_conversion = true;

  struct Case {
    const char* name;
    GpuTexture texture;
    decode::ColourTransform colour;
    TransferMode mode;
    // Multiplies the decoded light; nothing clamps afterwards, so at 2.5 code 255 reaches the
    // scene as 2.5.
    float scale;
    // The expected linear light of a texel's channels, from its sampled values.
    std::function<std::array<double, 3>(const float*)> expected;
  };
  const Case cases[] = {
      {"sRGB", eight_bit, {}, TransferMode::Srgb, 1,
       [&](const float* c) { return std::array{s2l(c[0]), s2l(c[1]), s2l(c[2])}; }},
      {"sRGB on an HDR surface", eight_bit, {}, TransferMode::Srgb, 2.5f,
       [&](const float* c) {
         return std::array{2.5 * s2l(c[0]), 2.5 * s2l(c[1]), 2.5 * s2l(c[2])};
       }},
      {"curve and matrix", eight_bit, srgb_curve, TransferMode::ParametricCurve, 1,
       [&](const float* c) { return std::array{s2l(c[2]), s2l(c[1]), s2l(c[0])}; }},
      {"linear", linear, {}, TransferMode::Linear, 1,
       [&](const float* c) { return std::array<double, 3>{c[0], c[1], c[2]}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bind group comes from the library's own helper, so its handling of colour, mode and
    // scale is tested together with the shader.
    auto group = create_colour_bind_group(gpu.device, gpu.pipelines.image_layout,
                                          *c.texture.create_view(), c.colour, c.mode, c.scale);
    ASSERT_TRUE(group) << group.error().text;
    const auto out = gpu.draw_quad(gpu.pipelines.scene, *group, 256, 1, {0, 0, 0, 1});
    for (int i = 0; i < 256; ++i) {
      SCOPED_TRACE(i);
      std::array<float, 3> input{};
      for (int channel = 0; channel < 3; ++channel) {
        // What the sampler hands the shader: the stored float for the linear texture, code / 255
        // for the 8-bit one.
        input[channel] = c.mode == TransferMode::Linear ? light[i * 4 + channel]
                                                         : codes[i * 4 + channel] / 255.0f;
      }
      const auto expected = c.expected(input.data());
      for (int channel = 0; channel < 3; ++channel) {
        if (c.mode == TransferMode::Linear) {
          // Exact equality is possible because linear mode computes 1 * x + 0 at scale 1, and
          // every input is representable in the target.
          EXPECT_EQ(out[i * 4 + channel], expected[channel]);
        } else {
          // Half-float precision, down to the dark codes of the curve's linear segment.
          const double e = expected[channel];
          // The floor is a hundredth of the one in expect_half_near. Code 1 decodes to about
          // 0.0003, where a tolerance of 1e-4 would hide an error of a third.
          EXPECT_NEAR(out[i * 4 + channel], e, std::max(std::abs(e) * 1.5e-3, 1e-6)) << channel;
        }
      }
      EXPECT_EQ(out[i * 4 + 3], 1.0f);
    }
  }
}

// The same texel goes through both blend modes, so red alone tells them apart: straight blending
// weights it by alpha, 128/255 = 0.502, and premultiplied blending adds it whole. In both, the
// blue behind keeps 1 - 0.502 = 0.498.
TEST(ScenePipelines, LayersBlendStraightOrPremultiplied) {
  Gpu gpu;
  // A half-transparent sRGB 255 red texel over a cleared blue scene.
  const std::vector<std::uint8_t> texel = {255, 0, 0, 128};
  GpuTexture layer = texture_from(gpu.device, gpu.ring, 1, 1, TextureFormat::Rgba8Unorm, texel);
  const double a = 128.0 / 255.0;
  struct Case {
    const char* name;
    platform::GpuRenderPipeline pipeline;
    double red;  // blended red over blue
  };
  const Case cases[] = {{"overlay", gpu.pipelines.overlay, a},
                        {"subtitle", gpu.pipelines.subtitle, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto group = *create_colour_bind_group(gpu.device, gpu.pipelines.image_layout,
                                           *layer.create_view(), {}, TransferMode::Srgb, 1);
    const auto out = gpu.draw_quad(c.pipeline, group, 1, 1, {0, 0, 1, 1});
    expect_half_near(out[0], c.red, "red");
    expect_half_near(out[2], 1 - a, "blue");
    expect_half_near(out[3], a + (1 - a), "alpha");
  }

  // The UI composite reads through an sRGB view and draws without buffers.
  GpuTexture ui =
      texture_from(gpu.device, gpu.ring, 1, 1, TextureFormat::Rgba8Unorm, {128, 0, 0, 255});
  // The view makes the sampler decode: 128 is read as 0.2159 linear. The shader then just
  // multiplies by 2.5, giving about 0.54.
  auto srgb_view = *ui.create_view({.format = TextureFormat::Rgba8UnormSrgb});
  auto group = *create_colour_bind_group(gpu.device, gpu.pipelines.image_layout, srgb_view, {},
                                         TransferMode::Srgb, 2.5f);
  GpuTexture target = render_target(gpu.device, 1, 1);
  auto encoder = gpu.device.create_command_encoder("ui");
  // The pass is recorded by hand because encode_scene_pass takes a vertex and an index buffer,
  // while this pipeline derives its three vertices from the vertex index.
  auto pass =
      encoder.begin_render_pass({.label = "ui-overlay", .colour = {.view = *target.create_view()}});
  pass.set_pipeline(gpu.pipelines.ui_composite);
  pass.set_bind_group(0, group);
  pass.draw(3);
  // The pass must end before submit() finishes the encoder.
  pass.end();
  gpu.submit(encoder);
  EXPECT_NEAR(read_rgba16f(gpu.device, target)[0], 2.5 * 0.2159, 0.01);
}

}  // namespace
}  // namespace rk::render
