#pragma once
// Shader modules and pipelines.
//
// A shader module is GLSL 450 text holding any number of entry points, each a `void name()`
// function, with the declarations of each stage inside `#ifdef RK_VERTEX` / `RK_FRAGMENT` /
// `RK_COMPUTE`. A pipeline compiles one entry point per stage: the layer puts
// `#version 450 core` and the stage's define in front and a `main` that calls the entry point
// behind. Clip space, texture coordinates and gl_FragCoord follow WebGPU (y = +1 is row 0).
//
// A render pipeline draws triangle lists without culling into one colour target, all channels
// written, with the blending of its target state; a compute pipeline runs one compute entry point.
// Creation compiles and links at once and reports the compiler's log as a Validation error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu_bind_group.h"
#include "gpu_types.h"

namespace rk::platform {

struct GpuShaderModuleObject;
struct GpuRenderPipelineObject;
struct GpuComputePipelineObject;

struct GpuShaderModuleDescriptor {
  std::string label{};
  std::string glsl{};
};

class GpuShaderModule : public GpuHandle<GpuShaderModuleObject> {
 public:
  using GpuHandle::GpuHandle;

  const std::string& label() const;
};

// The bind group layouts of a pipeline, by group index.
struct GpuPipelineLayout {
  std::string label{};
  std::vector<GpuBindGroupLayout> bind_group_layouts{};
};

// Unorm8x4: four bytes read as 0..1 floats (packed RGBA8 colours).
enum class VertexFormat : std::uint8_t { Float32x2, Float32x4, Unorm8x4 };

struct GpuVertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  std::uint32_t offset = 0;
  std::uint32_t shader_location = 0;
};

// One per-vertex buffer slot.
struct GpuVertexBufferLayout {
  std::uint32_t stride = 0;
  std::vector<GpuVertexAttribute> attributes{};
};

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha };

// result = source x src_factor + destination x dst_factor (the add operation).
struct GpuBlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
};

struct GpuBlendState {
  GpuBlendComponent colour{};
  GpuBlendComponent alpha{};

  // Straight alpha: colour = src x src.a + dst x (1 - src.a); alpha = src.a + dst.a x (1 - src.a).
  static GpuBlendState alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}};
  }
  // Premultiplied alpha: colour = src + dst x (1 - src.a); alpha likewise.
  static GpuBlendState premultiplied_alpha_blending() {
    return {{BlendFactor::One, BlendFactor::OneMinusSrcAlpha},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}};
  }
};

struct GpuColourTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<GpuBlendState> blend{};  // none: the source replaces the target
};

struct GpuRenderPipelineDescriptor {
  std::string label{};
  GpuPipelineLayout layout{};
  GpuShaderModule vertex_module{};
  std::string vertex_entry_point{};
  std::vector<GpuVertexBufferLayout> vertex_buffers{};
  GpuShaderModule fragment_module{};
  std::string fragment_entry_point{};
  GpuColourTargetState target{};
};

class GpuRenderPipeline : public GpuHandle<GpuRenderPipelineObject> {
 public:
  using GpuHandle::GpuHandle;

  const std::string& label() const;
  TextureFormat target_format() const;
  const std::optional<GpuBlendState>& blend() const;
};

struct GpuComputePipelineDescriptor {
  std::string label{};
  GpuPipelineLayout layout{};
  GpuShaderModule module{};
  std::string entry_point{};
};

class GpuComputePipeline : public GpuHandle<GpuComputePipelineObject> {
 public:
  using GpuHandle::GpuHandle;

  const std::string& label() const;
};

}  // namespace rk::platform
