#pragma once
// Bind group layouts and bind groups: the textures, sampler and buffers a pipeline reads.
//
// GLSL names a resource by its binding: a texture at binding b of group g is
// `layout(binding = g * kGpuBindingsPerGroup + b) uniform sampler2D`, a uniform buffer
// `layout(std140, binding = ...) uniform`, a storage buffer `layout(std430, binding = ...)
// buffer`. Every binding is visible to every stage. The group's one sampler (if any) filters all
// of its textures; a group without one reads its textures with texelFetch.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gpu_buffer.h"
#include "gpu_sampler.h"
#include "gpu_texture.h"
#include "gpu_types.h"

namespace rk::platform {

struct GpuBindGroupLayoutObject;
struct GpuBindGroupObject;

enum class BindingType : std::uint8_t {
  Texture,                // a filterable two-dimensional float texture
  Sampler,                // a filtering sampler
  UniformBuffer,          // std140
  ReadOnlyStorageBuffer,  // std430, read only
  StorageBuffer,          // std430, read and write
};

struct GpuBindGroupLayoutEntry {
  std::uint32_t binding = 0;
  BindingType type = BindingType::Texture;
};

struct GpuBindGroupLayoutDescriptor {
  std::string label{};
  std::vector<GpuBindGroupLayoutEntry> entries{};
};

class GpuBindGroupLayout : public GpuHandle<GpuBindGroupLayoutObject> {
 public:
  using GpuHandle::GpuHandle;

  const std::string& label() const;
  const std::vector<GpuBindGroupLayoutEntry>& entries() const;
};

// A range of a buffer; size 0 means to the end of the buffer.
struct GpuBufferBinding {
  GpuBuffer buffer{};
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

using GpuBindingResource = std::variant<GpuTextureView, GpuSampler, GpuBufferBinding>;

struct GpuBindGroupEntry {
  std::uint32_t binding = 0;
  GpuBindingResource resource{};
};

struct GpuBindGroupDescriptor {
  std::string label{};
  GpuBindGroupLayout layout{};
  std::vector<GpuBindGroupEntry> entries{};
};

class GpuBindGroup : public GpuHandle<GpuBindGroupObject> {
 public:
  using GpuHandle::GpuHandle;

  const std::string& label() const;
  GpuBindGroupLayout layout() const;
};

}  // namespace rk::platform
