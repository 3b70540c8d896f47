#pragma once
// Command encoders: buffer <-> texture copies, render passes into texture views and compute
// passes, recorded now and executed in order when the finished command buffer is submitted on
// the queue. A recorded command keeps the objects it names alive until it has been submitted.
//
// Recording errors (a copy out of bounds, a draw without a pipeline) are kept by the encoder and
// returned by finish(); nothing recorded after the first error runs.
//
// A pass records into its encoder; it must be ended before the next pass begins or the encoder
// finishes, and must not outlive the encoder. A render pass into an Rgba8UnormSrgb view encodes
// the linear values it writes (its clear colour too), as WebGPU does; other formats store them
// as they are.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "gpu_bind_group.h"
#include "gpu_buffer.h"
#include "gpu_pipeline.h"
#include "gpu_texture.h"
#include "gpu_types.h"

namespace rk::platform {

struct GpuCommandList;

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

struct GpuColourAttachment {
  GpuTextureView view{};  // a view of one mip level of a RenderAttachment texture
  LoadOp load_op = LoadOp::Clear;
  GpuColour clear_value{};
  StoreOp store_op = StoreOp::Store;
};

struct GpuRenderPassDescriptor {
  std::string label{};
  GpuColourAttachment colour{};
};

// The buffer side of a copy: rows of bytes_per_row bytes (a multiple of kGpuCopyRowAlignment)
// starting at offset.
struct GpuBufferCopy {
  GpuBuffer buffer{};
  std::uint64_t offset = 0;
  std::uint32_t bytes_per_row = 0;
  std::uint32_t rows_per_image = 0;
};

// The texture side of a copy: a mip level and the top-left texel of the copied region.
struct GpuTextureCopy {
  GpuTexture texture{};
  std::uint32_t mip_level = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

class GpuRenderPass {
 public:
  void set_pipeline(const GpuRenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const GpuBindGroup& group);
  void set_vertex_buffer(std::uint32_t slot, const GpuBuffer& buffer, std::uint64_t offset = 0);
  void set_index_buffer(const GpuBuffer& buffer, IndexFormat format, std::uint64_t offset = 0);
  // The viewport in target pixels (x, y from the top-left corner); a pass begins with the
  // whole target. Drawing outside the target is clipped.
  void set_viewport(float x, float y, float width, float height);
  // Fragments outside the rectangle (target pixels from the top-left, within the target) are
  // dropped; a pass begins with the whole target.
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
            std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                    std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                    std::uint32_t first_instance = 0);
  void end();

 private:
  friend class GpuCommandEncoder;
  explicit GpuRenderPass(GpuCommandList* list) : list_(list) {}
  GpuCommandList* list_;
};

class GpuComputePass {
 public:
  void set_pipeline(const GpuComputePipeline& pipeline);
  void set_bind_group(std::uint32_t index, const GpuBindGroup& group);
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
  void end();

 private:
  friend class GpuCommandEncoder;
  explicit GpuComputePass(GpuCommandList* list) : list_(list) {}
  GpuCommandList* list_;
};

// Finished commands, ready for GpuQueue::submit. Move-only.
class GpuCommandBuffer {
 public:
  explicit GpuCommandBuffer(std::unique_ptr<GpuCommandList> list);
  GpuCommandBuffer(GpuCommandBuffer&&) noexcept;
  GpuCommandBuffer& operator=(GpuCommandBuffer&&) noexcept;
  ~GpuCommandBuffer();

  GpuCommandList& list() { return *list_; }

 private:
  std::unique_ptr<GpuCommandList> list_;
};

class GpuCommandEncoder {
 public:
  explicit GpuCommandEncoder(std::string label);
  GpuCommandEncoder(GpuCommandEncoder&&) noexcept;
  GpuCommandEncoder& operator=(GpuCommandEncoder&&) noexcept;
  ~GpuCommandEncoder();

  void copy_buffer_to_texture(const GpuBufferCopy& source, const GpuTextureCopy& destination,
                              std::uint32_t width, std::uint32_t height);
  void copy_texture_to_buffer(const GpuTextureCopy& source, const GpuBufferCopy& destination,
                              std::uint32_t width, std::uint32_t height);
  void copy_buffer_to_buffer(const GpuBuffer& source, std::uint64_t source_offset,
                             const GpuBuffer& destination, std::uint64_t destination_offset,
                             std::uint64_t size);
  GpuRenderPass begin_render_pass(const GpuRenderPassDescriptor& descriptor);
  GpuComputePass begin_compute_pass(std::string label);

  std::expected<GpuCommandBuffer, GpuError> finish();

 private:
  std::unique_ptr<GpuCommandList> list_;
};

}  // namespace rk::platform
