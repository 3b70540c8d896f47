#pragma once
// The GPU device: creates every GPU object, owns the queue, and runs the completions of map
// requests when polled. It works on the OpenGL 4.5 core context current on the calling thread
// when it is created (a GlWindow's or an EglContext's); that context must stay current on that
// thread for every call on the device and its objects, and must outlive them all.
//
// Sizes beyond the limits are refused before anything is allocated. Released textures are kept
// for reuse: a later create_texture with the same size, levels, format and usage takes one back
// instead of allocating (a first allocation costs many times an upload into existing storage on
// the software rasteriser). A reused texture's texels are undefined until written. Large textures
// can be made on a thread of the device's own instead (create_texture_aside).
//
// Move-only; single-threaded (the storage thread is the device's own and shares nothing else).

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "gpu_bind_group.h"
#include "gpu_buffer.h"
#include "gpu_command.h"
#include "gpu_pipeline.h"
#include "gpu_queue.h"
#include "gpu_sampler.h"
#include "gpu_texture.h"
#include "gpu_types.h"

namespace rk::platform {

struct GpuDeviceState;

struct GpuLimits {
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint64_t max_buffer_size = 0;
};

struct GpuFeatures {
  bool texture_norm16 = false;  // R16Unorm and Rg16Unorm can be sampled
};

struct GpuDeviceDescriptor {
  std::string label{};
  // Zero fields take the defaults: the context's largest texture, and buffers of 256 MiB. A
  // smaller value is obeyed (tests reach the limit paths with small images); a larger texture
  // dimension than the context offers is refused.
  GpuLimits limits{};
  // Released textures are kept for reuse (up to kGpuRecycledTextures, kGpuRecycledBytes).
  bool recycle_textures = true;
  // The optional features asked for; features() reports exactly these. A device without
  // texture_norm16 refuses R16Unorm and Rg16Unorm textures.
  GpuFeatures features{.texture_norm16 = true};
};

inline constexpr std::uint64_t kGpuDefaultMaxBufferSize = 268'435'456;
inline constexpr std::size_t kGpuRecycledTextures = 4;
inline constexpr std::uint64_t kGpuRecycledBytes = 512ull << 20;

enum class PollMode : std::uint8_t {
  Poll,  // run the completions that are ready; never waits
  Wait,  // wait until every pending map request has completed
};

class GpuDevice {
 public:
  static std::expected<GpuDevice, GpuError> create(const GpuDeviceDescriptor& descriptor);

  GpuDevice(GpuDevice&&) noexcept;
  GpuDevice& operator=(GpuDevice&&) noexcept;
  // Fails the pending map requests (their callbacks run with false) and frees kept textures.
  ~GpuDevice();

  const std::string& label() const;
  const GpuLimits& limits() const;
  GpuFeatures features() const;
  // "Gl": the back end's name for diagnostic lines.
  const char* backend_name() const { return "Gl"; }
  GpuQueue& queue() { return queue_; }

  std::expected<GpuTexture, GpuError> create_texture(const GpuTextureDescriptor& descriptor);
  // The same texture, its storage made on the device's storage thread "rk-gpu-storage" (started
  // on the first call, on a context sharing this one's objects): a software rasteriser clears
  // every texture it makes, which for a large picture holds the calling thread for seconds. A
  // kept texture of the same shape, or a device that cannot share its context, answers at once.
  // A descriptor create_texture refuses is refused here, before anything is made.
  std::expected<GpuTextureRequest, GpuError> create_texture_aside(
      const GpuTextureDescriptor& descriptor);
  std::expected<GpuSampler, GpuError> create_sampler(const GpuSamplerDescriptor& descriptor);
  // The contents are undefined until written (staging buffers are written whole anyway).
  std::expected<GpuBuffer, GpuError> create_buffer(const GpuBufferDescriptor& descriptor);
  // A buffer created holding `contents` (at most descriptor.size bytes; the rest is zero).
  std::expected<GpuBuffer, GpuError> create_buffer_init(const GpuBufferDescriptor& descriptor,
                                                        std::span<const std::byte> contents);
  GpuShaderModule create_shader_module(const GpuShaderModuleDescriptor& descriptor);
  std::expected<GpuBindGroupLayout, GpuError> create_bind_group_layout(
      const GpuBindGroupLayoutDescriptor& descriptor);
  std::expected<GpuBindGroup, GpuError> create_bind_group(const GpuBindGroupDescriptor& descriptor);
  std::expected<GpuRenderPipeline, GpuError> create_render_pipeline(
      const GpuRenderPipelineDescriptor& descriptor);
  std::expected<GpuComputePipeline, GpuError> create_compute_pipeline(
      const GpuComputePipelineDescriptor& descriptor);
  GpuCommandEncoder create_command_encoder(std::string label) {
    return GpuCommandEncoder(std::move(label));
  }

  // Runs the callbacks of completed map requests, in request order.
  void poll(PollMode mode = PollMode::Poll);
  // Map requests not completed yet.
  std::size_t pending_map_count() const;
  // Textures kept for reuse, and their bytes.
  std::size_t recycled_texture_count() const;
  std::uint64_t recycled_texture_bytes() const;

  const std::shared_ptr<GpuDeviceState>& state() const { return state_; }

 private:
  explicit GpuDevice(std::shared_ptr<GpuDeviceState> state);
  std::shared_ptr<GpuDeviceState> state_;
  GpuQueue queue_;
};

}  // namespace rk::platform
