#pragma once
// Helpers of the renderer's GPU tests: textures made from bytes, render targets, half-float
// read-back, small decoded images and random pictures, and a device with the upload pipelines.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rk-decode/decoded_image.h"
#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_offscreen_surface.h"
#include "rk-platform/gpu_readback.h"
#include "rk-render/mip_generation.h"
#include "rk-render/renderer.h"
#include "rk-render/scene_pipelines.h"
#include "rk-render/texture_upload.h"
#include "rk-render/upload_ring.h"
#include "support/gpu_context.h"

namespace rk::render::test {

using platform::GpuDevice;
using platform::GpuTexture;
using platform::TextureFormat;
using platform::TextureUsage;

// A texture holding `texels` (tightly packed rows), sampled or copied.
inline GpuTexture texture_from(GpuDevice& device, UploadRing& ring, std::uint32_t width,
                               std::uint32_t height, TextureFormat format,
                               const std::vector<std::uint8_t>& texels) {
  auto texture = device.create_texture(
      {.label = "test-texture",
       .width = width,
       .height = height,
       .format = format,
       .usage = TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding});
  EXPECT_TRUE(texture) << texture.error().text;
  auto uploaded = ring.upload(device, *texture, texels, width, height);
  EXPECT_TRUE(uploaded) << uploaded.error().text;
  return *texture;
}

inline GpuTexture render_target(GpuDevice& device, std::uint32_t width, std::uint32_t height,
                                TextureFormat format = TextureFormat::Rgba16Float) {
  auto texture =
      device.create_texture({.label = "test-target",
                             .width = width,
                             .height = height,
                             .format = format,
                             .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                                      TextureUsage::TextureBinding});
  EXPECT_TRUE(texture) << texture.error().text;
  return *texture;
}

// RGBA floats of a Rgba16Float texture level, four a texel.
inline std::vector<float> read_rgba16f(GpuDevice& device, const GpuTexture& texture,
                                       std::uint32_t level = 0) {
  auto bytes = platform::read_texture_level(device, texture, level);
  EXPECT_TRUE(bytes) << bytes.error().text;
  std::vector<float> values(bytes->size() / 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint16_t h;
    std::memcpy(&h, bytes->data() + i * 2, 2);
    values[i] = rk::testing::half_to_float(h);
  }
  return values;
}

// Half floats of `values`, for Rgba16Float inputs.
inline std::vector<std::uint8_t> half_bytes(const std::vector<float>& values) {
  std::vector<std::uint8_t> bytes(values.size() * 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint16_t h = rk::testing::float_to_half(values[i]);
    std::memcpy(bytes.data() + i * 2, &h, 2);
  }
  return bytes;
}

// An opaque RGBA8 DecodedImage of one colour.
inline decode::DecodedImage solid_image(std::uint32_t width, std::uint32_t height,
                                        std::array<std::uint8_t, 4> rgba = {128, 128, 128, 255}) {
  decode::DecodedImage image;
  image.width = image.full_width = width;
  image.height = image.full_height = height;
  image.pixels.resize(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = rgba[i % 4];
  return image;
}

// A Renderer drawing into an off-screen surface whose target the test scripts.
struct OffscreenRenderer {
  std::unique_ptr<Renderer> renderer;
  platform::OffscreenSurfaceTarget* target = nullptr;

  Renderer* operator->() const { return renderer.get(); }
  Renderer& operator*() const { return *renderer; }
};

inline OffscreenRenderer offscreen_renderer(RendererSetup setup,
                                            const decode::DecodedImage& startup = solid_image(2, 2),
                                            platform::GpuDeviceDescriptor device = {
                                                .label = "rk-render"}) {
  auto target = std::make_unique<platform::OffscreenSurfaceTarget>(platform::GpuSurfaceCapabilities{
      {setup.surface.format}, {setup.surface.present_mode}, {setup.surface.alpha_mode}});
  platform::OffscreenSurfaceTarget* raw = target.get();
  auto renderer = Renderer::create(rk::testing::make_test_device(device), setup, startup,
                                   std::make_unique<platform::GpuSurface>(std::move(target)));
  EXPECT_TRUE(renderer) << renderer.error().text;
  if (!renderer) std::abort();
  return {std::move(*renderer), raw};
}

// An SDR renderer of width x height drawing on black.
inline OffscreenRenderer offscreen_renderer(std::uint32_t width, std::uint32_t height) {
  OffscreenRenderer r = offscreen_renderer({.surface = {TextureFormat::Rgba8Unorm, width, height}});
  r->set_background(0, 0, 0);
  return r;
}

// The last presented frame's bytes (RGBA8 rows from the top, or half floats on a float surface).
inline std::vector<std::uint8_t> frame_bytes(Renderer& r) {
  auto bytes = platform::read_texture_level(r.device(), r.surface().frame_texture());
  EXPECT_TRUE(bytes) << bytes.error().text;
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// Renders one frame, expecting it presented, and reads it back as RGBA8.
inline std::vector<std::uint8_t> render_frame(Renderer& r) {
  auto presented = r.render();
  EXPECT_TRUE(presented && *presented);
  return frame_bytes(r);
}

// The RGBA8 pixel (x, y) of a frame `width` pixels wide.
inline std::array<std::uint8_t, 4> pixel_at(const std::vector<std::uint8_t>& frame,
                                            std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &frame[(std::size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// width x height RGBA8 pixels of one colour.
inline std::vector<std::uint8_t> solid_pixels(std::uint32_t width, std::uint32_t height,
                                              std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgba[i % 4];
  return pixels;
}

// w x h RGBA8 pixels of a seeded noise, some texels fully transparent and some opaque.
inline std::vector<std::uint8_t> random_rgba(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    pixels[i] = std::uint8_t(x >> 24);
    if (i % 4 == 3 && (x >> 8) % 5 == 0) pixels[i] = 0;
    if (i % 4 == 3 && (x >> 8) % 5 == 1) pixels[i] = 255;
  }
  return pixels;
}

// A device with what upload_texture needs: an UploadRing, the picture layout, the mip pipelines.
struct UploadGpu {
  GpuDevice device;
  UploadRing ring;
  ScenePipelines pipelines;
  MipGenPipelines mips;

  explicit UploadGpu(platform::GpuDeviceDescriptor descriptor = {.label = "test-device"})
      : device(rk::testing::make_test_device(descriptor)) {
    pipelines = *create_scene_pipelines(device, TextureFormat::Rgba8Unorm);
    auto created = create_mipgen_pipeline(device);
    EXPECT_TRUE(created) << created.error().text;
    mips = *created;
  }

  UploadedTexture upload(const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h,
                         bool is_f16, bool with_mips, decode::ColourTransform colour = {}) {
    auto uploaded = upload_texture(device, pipelines.image_layout, ring, pixels, w, h, colour,
                                   is_f16, 1.0f, with_mips ? &mips : nullptr);
    EXPECT_TRUE(uploaded) << uploaded.error().text;
    return *uploaded;
  }
};

}  // namespace rk::render::test
