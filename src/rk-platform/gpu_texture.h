#pragma once
// Two-dimensional GPU textures with mip levels, and views of them (a range of levels, or the
// texels reinterpreted in a compatible format such as an sRGB view of Rgba8Unorm).
//
// Textures are created by GpuDevice::create_texture. Handles are shared references: copies refer
// to the same texture, which is released with its last handle, view and pending use. Row 0 is the
// top row of the picture, as in WebGPU: texture coordinate v = 0 samples it, and a render pass
// draws clip-space y = +1 into it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "gpu_types.h"

namespace rk::platform {

struct GpuTextureObject;
struct GpuTextureViewObject;
class GpuTextureView;

struct GpuTextureDescriptor {
  std::string label{};
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t mip_level_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
};

struct GpuTextureViewDescriptor {
  std::string label{};
  std::optional<TextureFormat> format{};  // none: the texture's own
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = 0;  // 0: every level from the base on
};

class GpuTexture : public GpuHandle<GpuTextureObject> {
 public:
  using GpuHandle::GpuHandle;

  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t mip_level_count() const;
  TextureFormat format() const;
  TextureUsage usage() const;
  const std::string& label() const;
  // Bytes of all levels together.
  std::uint64_t byte_size() const;

  std::expected<GpuTextureView, GpuError> create_view(
      const GpuTextureViewDescriptor& descriptor = {}) const;
};

// A texture whose storage is being made away from the calling thread
// (GpuDevice::create_texture_aside). Move-only; dropped before it was taken, it releases the
// texture once the texture exists.
class GpuTextureRequest {
 public:
  struct State;
  GpuTextureRequest();
  explicit GpuTextureRequest(std::unique_ptr<State> state);
  GpuTextureRequest(GpuTextureRequest&&) noexcept;
  GpuTextureRequest& operator=(GpuTextureRequest&&) noexcept;
  ~GpuTextureRequest();

  // The texture once its storage exists, or why it could not be made; none while it is being
  // made, and after it was taken. Never waits.
  std::optional<std::expected<GpuTexture, GpuError>> take();

 private:
  std::unique_ptr<State> state_;
};

class GpuTextureView : public GpuHandle<GpuTextureViewObject> {
 public:
  using GpuHandle::GpuHandle;

  GpuTexture texture() const;
  TextureFormat format() const;
  std::uint32_t base_mip_level() const;
  std::uint32_t mip_level_count() const;
  // The size of the view's base level.
  std::uint32_t width() const;
  std::uint32_t height() const;
  const std::string& label() const;
};

}  // namespace rk::platform
