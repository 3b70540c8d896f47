/*
 * Holds the operations recorded for the GPU as plain data, one small struct per kind of operation.
 * They are joined in the variant GpuCommand and kept in the order in which they sit in
 * GpuCommandList's vector. Beside them the list carries what has been recorded so far, such as the
 * open pass and the bindings, so that a later command can be checked against earlier ones. The
 * first failure stays in error, and ok() turns false from then on.
 */
#pragma once
// Inside the GPU layer: the commands an encoder records, executed by the backend on submit.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gpu_bind_group.h"
#include "gpu_buffer.h"
#include "gpu_command.h"
#include "gpu_pipeline.h"
#include "gpu_texture.h"
#include "gpu_types.h"

namespace rk::platform {

namespace gpu_command {

struct CopyBufferToTexture {
  GpuBufferCopy source;
  GpuTextureCopy destination;
  std::uint32_t width, height;
};
struct CopyTextureToBuffer {
  GpuTextureCopy source;
  GpuBufferCopy destination;
  std::uint32_t width, height;
};
struct CopyBufferToBuffer {
  GpuBuffer source;
  std::uint64_t source_offset;
  GpuBuffer destination;
  std::uint64_t destination_offset;
  std::uint64_t size;
};
struct BeginRenderPass {
  GpuRenderPassDescriptor descriptor;
};
struct SetRenderPipeline {
  GpuRenderPipeline pipeline;
};
struct SetBindGroup {
  std::uint32_t index;
  GpuBindGroup group;
};
struct SetVertexBuffer {
  std::uint32_t slot;
  GpuBuffer buffer;
  std::uint64_t offset;
};
struct SetIndexBuffer {
  GpuBuffer buffer;
  IndexFormat format;
  std::uint64_t offset;
};
struct SetViewport {
  float x, y, width, height;
};
struct SetScissorRect {
  std::uint32_t x, y, width, height;
};
struct Draw {
  std::uint32_t vertex_count, instance_count, first_vertex, first_instance;
};
struct DrawIndexed {
  std::uint32_t index_count, instance_count, first_index;
  // Signed, because it is added to each index before the vertex is fetched: index 5 with a
  // base_vertex of -2 reads vertex 3.
  std::int32_t base_vertex;
  std::uint32_t first_instance;
};
struct EndRenderPass {};
struct BeginComputePass {
  std::string label;
};
struct SetComputePipeline {
  GpuComputePipeline pipeline;
};
struct Dispatch {
  std::uint32_t x, y, z;
};
struct EndComputePass {};

}  // namespace gpu_command

using GpuCommand = std::variant<
    gpu_command::CopyBufferToTexture, gpu_command::CopyTextureToBuffer,
    gpu_command::CopyBufferToBuffer, gpu_command::BeginRenderPass, gpu_command::SetRenderPipeline,
    gpu_command::SetBindGroup, gpu_command::SetVertexBuffer, gpu_command::SetIndexBuffer,
    gpu_command::SetViewport, gpu_command::SetScissorRect, gpu_command::Draw,
    gpu_command::DrawIndexed, gpu_command::EndRenderPass, gpu_command::BeginComputePass,
    gpu_command::SetComputePipeline, gpu_command::Dispatch, gpu_command::EndComputePass>;

struct GpuCommandList {
  // One value instead of two flags, so a render pass and a compute pass cannot both be marked
  // open.
  enum class OpenPass : std::uint8_t { None, Render, Compute };

  std::string label;
  std::vector<GpuCommand> commands;
  std::optional<GpuError> error;  // the first recording error; nothing after it is recorded

  // Recording state, for validation.
  OpenPass open_pass = OpenPass::None;
  TextureFormat pass_format = TextureFormat::Rgba8Unorm;
  std::uint32_t pass_width = 0, pass_height = 0;
  GpuRenderPipeline render_pipeline;
  bool has_compute_pipeline = false;
  // Starts empty, so a slot number must be compared with size() before it is used as an index
  // here.
  std::vector<bool> vertex_slots;
  bool has_index_buffer = false;

  // True while no error has been recorded.
  bool ok() const { return !error.has_value(); }
  // Records a Validation error unless one is recorded already.
  void fail(std::string text);
};

}  // namespace rk::platform
