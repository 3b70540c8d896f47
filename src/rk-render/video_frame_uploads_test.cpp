// Planar video frames on display: the GPU conversion equals the CPU one within a code value for
// NV12 and P010 in every transfer, the planar textures are reused, and the switches and device
// limits choose the path.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rk-decode/colour_description.h"
#include "rk-render/planar_to_scene.h"
#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"

namespace rk::render {
namespace {

using test::render_frame;

constexpr std::uint32_t kW = 64, kH = 32;

struct Planes {
  std::vector<std::uint8_t> luma, chroma;
};

// Luma varies freely per pixel. Chroma drifts by `drift` 10-bit codes a chroma texel, slowly, so
// that the shader's filtered chroma and the CPU's nearest chroma agree.
Planes make_planes(bool p010, std::uint32_t w = kW, std::uint32_t h = kH, int drift = 1) {
  Planes planes;
  const int bytes = p010 ? 2 : 1;
  planes.luma.resize(std::size_t(w) * h * bytes);
  planes.chroma.resize(std::size_t(w) * (h / 2) * bytes);
  const auto put = [&](std::vector<std::uint8_t>& plane, std::size_t index, int code10) {
    if (p010) {
      const auto word = std::uint16_t(code10 * 64);
      std::memcpy(&plane[index * 2], &word, 2);
    } else {
      plane[index] = std::uint8_t(code10 / 4);
    }
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      put(planes.luma, std::size_t(y) * w + x, 80 + int((x * 37 + y * 101) % 840));
    }
  }
  for (std::uint32_t cy = 0; cy < h / 2; ++cy) {
    for (std::uint32_t cx = 0; cx < w / 2; ++cx) {
      const std::size_t at = std::size_t(cy) * w + cx * 2;
      put(planes.chroma, at, 360 + int(cx) * drift);
      put(planes.chroma, at + 1, 700 - int(cy) * drift * 2);
    }
  }
  return planes;
}

// Frames drawn 1:1, one texel per pixel.
test::OffscreenRenderer frame_renderer(platform::GpuDeviceDescriptor device = {.label = "video"}) {
  auto r = test::offscreen_renderer({.surface = {platform::TextureFormat::Rgba8Unorm, kW, kH}},
                                    test::solid_image(2, 2), device);
  r->set_view_transform({.scale_mode = ScaleMode::Original});
  return r;
}

struct CpuConvert {
  explicit CpuConvert(const char* value) { setenv("RK_VIDEO_CPU_CONVERT", value, 1); }
  ~CpuConvert() { unsetenv("RK_VIDEO_CPU_CONVERT"); }
};

TEST(VideoFrameUploads, TheGpuConversionEqualsTheCpuOne) {
  // BT.1886's power 2.4: the CPU path's 8-bit R'G'B' cannot follow a curve steeper than the
  // sRGB curve it ends in within a code value (BT.709's linear toe is 2.9 times as steep).
  decode::ColourTransform bt1886;
  bt1886.needs_conversion = true;
  bt1886.trc = {2.4f, 1, 0, 0, 0, 0, 0};
  decode::ColourTransform bt2020_to_709;
  bt2020_to_709.matrix = {1.6605f,  -0.5876f, -0.0728f, -0.1246f, 1.1329f,
                          -0.0083f, -0.0182f, -0.1006f, 1.1187f};
  // PQ and HLG frames keep one chroma pair: near their peaks a third of a 10-bit chroma code,
  // what the filtered chroma adds between texels, moves the tone-mapped result by many codes.
  struct Case {
    const char* name;
    PlanarFrameInfo info;
    int chroma_drift;
  };
  const Case cases[] = {
      {"NV12 limited BT.709", {.transfer = 0, .range = 0, .matrix = 1}, 1},
      {"NV12 full BT.601 with a curve",
       {.colour = bt1886, .transfer = 1, .range = 1, .matrix = 0},
       1},
      {"P010 limited BT.2020", {.transfer = 0, .range = 0, .matrix = 2, .p010 = true}, 1},
      {"P010 PQ",
       {.peak = 10, .colour = bt2020_to_709, .transfer = 2, .range = 0, .matrix = 2, .p010 = true},
       0},
      {"P010 full HLG",
       {.peak = 4.9f,
        .colour = bt2020_to_709,
        .transfer = 3,
        .range = 1,
        .matrix = 2,
        .p010 = true},
       0},
  };
  auto r = frame_renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Planes planes = make_planes(c.info.p010, kW, kH, c.chroma_drift);
    r->upload_video_frame(planes.luma, planes.chroma, kW, kH, c.info);
    ASSERT_TRUE(r->planar_active());
    const float white = c.info.transfer >= 2 ? c.info.peak : 1.0f;
    EXPECT_EQ(r->present_record().params[0], white);
    const auto gpu = render_frame(*r);
    {
      CpuConvert on("1");
      r->upload_video_frame(planes.luma, planes.chroma, kW, kH, c.info);
    }
    ASSERT_FALSE(r->planar_active()) << "converted on the CPU, shown as a still";
    EXPECT_EQ(r->present_record().params[0], white);
    const auto cpu = render_frame(*r);
    ASSERT_EQ(gpu.size(), cpu.size());
    int worst = 0;
    for (std::size_t i = 0; i < gpu.size(); ++i) worst = std::max(worst, std::abs(gpu[i] - cpu[i]));
    EXPECT_LE(worst, 1);
  }
}

TEST(VideoFrameUploads, SameSizedFramesReuseThePlanarTextures) {
  auto r = frame_renderer();
  const Planes nv12 = make_planes(false);
  r->upload_video_frame(nv12.luma, nv12.chroma, kW, kH, {});
  ASSERT_TRUE(r->planar_textures());
  const platform::GpuTexture luma = r->planar_textures()->luma;
  EXPECT_EQ(luma.label(), "video-y-reuse");
  EXPECT_EQ(r->planar_textures()->chroma.width(), kW / 2);
  EXPECT_EQ(r->single_bind_group(), r->planar_textures()->bind_group);
  const auto first = render_frame(*r);

  // A still between two frames: the next frame reuses the textures and brings its bind group
  // back.
  r->upload_image(test::solid_pixels(kW, kH, {255, 0, 0, 255}), kW, kH, {}, false, 1.0f);
  EXPECT_FALSE(r->planar_active());
  EXPECT_EQ(test::pixel_at(render_frame(*r), kW, 3, 3),
            (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  r->upload_video_frame(nv12.luma, nv12.chroma, kW, kH, {});
  EXPECT_EQ(r->planar_textures()->luma, luma);
  EXPECT_EQ(r->single_bind_group(), r->planar_textures()->bind_group);
  EXPECT_EQ(render_frame(*r), first);

  // Another size or sample size replaces them.
  const Planes smaller = make_planes(false, 32, 16);
  r->upload_video_frame(smaller.luma, smaller.chroma, 32, 16, {});
  EXPECT_NE(r->planar_textures()->luma, luma);
  EXPECT_EQ(r->image_size(), (std::pair<std::uint32_t, std::uint32_t>{32, 16}));
  const Planes p010 = make_planes(true, 32, 16);
  const platform::GpuTexture eight_bit = r->planar_textures()->luma;
  r->upload_video_frame(p010.luma, p010.chroma, 32, 16, {.p010 = true});
  EXPECT_NE(r->planar_textures()->luma, eight_bit);
  EXPECT_EQ(r->planar_textures()->luma.format(), platform::TextureFormat::R16Unorm);
}

TEST(VideoFrameUploads, TheSwitchAndTheDeviceChooseThePath) {
  const Planes nv12 = make_planes(false), p010 = make_planes(true);
  {
    auto r = frame_renderer();
    for (const char* value : {"0", "true", " 1"}) {
      CpuConvert other(value);
      r->upload_video_frame(nv12.luma, nv12.chroma, kW, kH, {});
      EXPECT_TRUE(r->planar_active()) << value;
    }
    CpuConvert on("1");
    r->upload_video_frame(nv12.luma, nv12.chroma, kW, kH, {});
    EXPECT_FALSE(r->planar_active()) << "NV12 converted on the CPU as well";
  }
  // Without 16-bit normalised textures P010 frames are converted on the CPU, NV12 ones not.
  auto r = frame_renderer({.label = "no-norm16", .features = {false}});
  EXPECT_FALSE(r->supports_p010());
  r->upload_video_frame(p010.luma, p010.chroma, kW, kH, {.p010 = true});
  EXPECT_FALSE(r->planar_active());
  EXPECT_FALSE(r->planar_textures());
  r->upload_video_frame(nv12.luma, nv12.chroma, kW, kH, {});
  EXPECT_TRUE(r->planar_active());
}

TEST(VideoFrameUploads, TheSdrVariantTakesItsTransferFromTheColour) {
  decode::ColourTransform curve;
  curve.trc = {2.6f, 1, 0, 0, 0, 0, 0};
  const Planes nv12 = make_planes(false);
  auto r = frame_renderer();
  for (bool converts : {false, true}) {
    curve.needs_conversion = converts;
    r->upload_video_frame(nv12.luma, nv12.chroma, kW, kH,
                          {.peak = 1, .colour = curve, .transfer = std::uint8_t(converts)});
    const auto expected = render_frame(*r);
    r->upload_video_frame_sdr(nv12.luma, nv12.chroma, kW, kH, 0, 1, curve);
    EXPECT_EQ(r->present_record().params[0], 1.0f);
    EXPECT_EQ(render_frame(*r), expected) << converts;
  }
}

// A flat grey of Y' 0x60 (10-bit 384) with neutral chroma in a limited-range stream tagged
// BT.709: expanded to (96 - 16) / 219 = 0.3653, linearised by the BT.709 curve of the stream's
// colour and encoded as sRGB for the surface. The producer's SDR frames carry transfer code 0;
// the planar shader, the CPU conversion and an RGBA still of the same grey (the packed frames and
// the poster) all show that one value.
TEST(VideoFrameUploads, TaggedBt709FramesShowAsTheirStillsDo) {
  const decode::ColourTransform bt709 = decode::colour_transform_from_cicp(1, 1, 0, true);
  ASSERT_TRUE(bt709.needs_conversion);
  const double encoded = 80.0 / 219.0;
  const double linear = std::pow((encoded + 0.099297) / 1.099297, 1 / 0.45);
  const int expected = int(std::lround((1.055 * std::pow(linear, 1 / 2.4) - 0.055) * 255));
  ASSERT_EQ(expected, 107);
  const auto grey_of = [](const std::vector<std::uint8_t>& frame) {
    const auto p = test::pixel_at(frame, kW, kW / 2, kH / 2);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    return int(p[1]);
  };

  auto r = frame_renderer();
  r->upload_image(test::solid_pixels(kW, kH, {93, 93, 93, 255}), kW, kH, bt709, false, 1.0f);
  EXPECT_NEAR(grey_of(render_frame(*r)), expected, 1) << "the still";
  for (const bool p010 : {false, true}) {
    Planes grey;
    if (p010) {
      grey.luma.resize(std::size_t(kW) * kH * 2);
      grey.chroma.resize(std::size_t(kW) * (kH / 2) * 2);
      for (std::size_t i = 0; i < grey.luma.size(); i += 2) grey.luma[i + 1] = 384 * 64 >> 8;
      for (std::size_t i = 0; i < grey.chroma.size(); i += 2) grey.chroma[i + 1] = 512 * 64 >> 8;
    } else {
      grey.luma.assign(std::size_t(kW) * kH, 0x60);
      grey.chroma.assign(std::size_t(kW) * (kH / 2), 0x80);
    }
    for (const std::uint8_t transfer : {0, 1}) {
      const PlanarFrameInfo info{
          .colour = bt709, .transfer = transfer, .range = 0, .matrix = 1, .p010 = p010};
      const std::string what =
          fmt::format("{} with transfer code {}", p010 ? "P010" : "NV12", transfer);
      r->upload_video_frame(grey.luma, grey.chroma, kW, kH, info);
      ASSERT_TRUE(r->planar_active());
      EXPECT_NEAR(grey_of(render_frame(*r)), expected, 1) << what << " on the GPU";
      CpuConvert on("1");
      r->upload_video_frame(grey.luma, grey.chroma, kW, kH, info);
      EXPECT_NEAR(grey_of(render_frame(*r)), expected, 1) << what << " on the CPU";
    }
  }
}

TEST(VideoFrameUploads, ShortPlanesAreRefused) {
  auto r = frame_renderer();
  const Planes nv12 = make_planes(false);
  ::testing::internal::CaptureStderr();
  r->upload_video_frame(nv12.luma, std::span(nv12.chroma).first(10), kW, kH, {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[rk-render] upload_video_frame refused: planes of 2048 and 10 bytes for a 64 x 32 "
            "NV12 frame\n");
  EXPECT_FALSE(r->planar_active());
  EXPECT_FALSE(r->planar_textures());
}

}  // namespace
}  // namespace rk::render
