#pragma once
// The vocabulary of the GPU layer: texture formats, usages, errors and small value types.
//
// The layer has WebGPU's shape (a device and its queue, textures with views, samplers, buffers,
// bind groups, pipelines, command encoders with render and compute passes, buffers mapped
// asynchronously and completed by polling), so the renderer is written in WebGPU's terms. The
// backend is OpenGL 4.5 core on one context; every object of a device must be used and released
// on the thread where that context is current, while it is current.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace rk::platform {

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  Rg8Unorm,
  R16Unorm,
  Rg16Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,  // the same texels as Rgba8Unorm, decoded from sRGB when sampled
  Rgba16Float,
};

// Size of one texel in bytes: 1, 2, 2, 4, 4, 4, 8 in the order above.
std::uint32_t bytes_per_texel(TextureFormat format);
// "Rgba8Unorm" and so on, for messages.
const char* texture_format_name(TextureFormat format);

// Flag sets: usages combine with |, has() tests one flag.
enum class TextureUsage : std::uint32_t {
  None = 0,
  CopySrc = 1,
  CopyDst = 2,
  TextureBinding = 4,
  RenderAttachment = 8,
};

enum class BufferUsage : std::uint32_t {
  None = 0,
  MapRead = 1,   // only with CopyDst
  MapWrite = 2,  // only with CopySrc
  CopySrc = 4,
  CopyDst = 8,
  Index = 16,
  Vertex = 32,
  Uniform = 64,
  Storage = 128,
};

constexpr TextureUsage operator|(TextureUsage a, TextureUsage b) {
  return TextureUsage(std::uint32_t(a) | std::uint32_t(b));
}
constexpr BufferUsage operator|(BufferUsage a, BufferUsage b) {
  return BufferUsage(std::uint32_t(a) | std::uint32_t(b));
}
constexpr bool has(TextureUsage set, TextureUsage flag) {
  return (std::uint32_t(set) & std::uint32_t(flag)) != 0;
}
constexpr bool has(BufferUsage set, BufferUsage flag) {
  return (std::uint32_t(set) & std::uint32_t(flag)) != 0;
}

enum class GpuErrorKind : std::uint8_t {
  OutOfMemory,  // the device could not allocate
  Validation,   // a request the device refuses: sizes beyond its limits, bad shaders, misuse
};

struct GpuError {
  GpuErrorKind kind = GpuErrorKind::Validation;
  std::string text{};
};

struct GpuColour {
  double r = 0, g = 0, b = 0, a = 0;
};

// Bytes per row of a buffer side in a buffer <-> texture copy must be a multiple of this.
inline constexpr std::uint32_t kGpuCopyRowAlignment = 256;

// Binding b of bind group g is GLSL binding g * kGpuBindingsPerGroup + b (texture unit, uniform
// buffer or storage buffer binding point).
inline constexpr std::uint32_t kGpuBindingsPerGroup = 8;
inline constexpr std::uint32_t kGpuMaxBindGroups = 4;

// What every object handle is: a shared reference to the backend's object, empty when default
// made. Copies refer to the same object; equal handles refer to the same object.
template <typename Object>
class GpuHandle {
 public:
  GpuHandle() = default;
  explicit GpuHandle(std::shared_ptr<Object> object) : object_(std::move(object)) {}

  explicit operator bool() const { return object_ != nullptr; }
  // For the backend.
  const std::shared_ptr<Object>& object() const { return object_; }
  bool operator==(const GpuHandle& other) const { return object_ == other.object_; }

 protected:
  std::shared_ptr<Object> object_;
};

// The size of mip level `level` of a side of `size` texels: floor(size / 2^level), at least 1.
constexpr std::uint32_t mip_level_size(std::uint32_t size, std::uint32_t level) {
  return level >= 32 ? 1u : std::max(size >> level, 1u);
}

}  // namespace rk::platform
