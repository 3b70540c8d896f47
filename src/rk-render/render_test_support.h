#pragma once
// Helpers of the renderer's GPU tests: textures made from bytes, render targets, half-float
// read-back and small decoded images.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rk-decode/decoded_image.h"
#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_readback.h"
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

}  // namespace rk::render::test
