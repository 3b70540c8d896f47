#pragma once
// Texture samplers: addressing, filtering and the level-of-detail clamp. Created by
// GpuDevice::create_sampler; handles are shared references.
//
// GLSL combines texture and sampler in one sampler2D: the sampler of a bind group filters every
// texture of that group, so a bind group layout holds at most one sampler.

#include <memory>
#include <string>

#include "gpu_types.h"

namespace rk::platform {

struct GpuSamplerObject;

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct GpuSamplerDescriptor {
  std::string label{};
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

class GpuSampler : public GpuHandle<GpuSamplerObject> {
 public:
  using GpuHandle::GpuHandle;

  const std::string& label() const;
};

}  // namespace rk::platform
