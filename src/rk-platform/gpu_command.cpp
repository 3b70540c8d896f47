// Recording of commands with WebGPU's validation rules; execution is the backend's.
#include "gpu_command.h"

#include <fmt/format.h>

#include "gpu_command_list.h"

namespace rk::platform {

namespace {

// The copied region fits the texture level, and the buffer side holds every row.
bool check_copy(GpuCommandList& list, const char* what, const GpuBufferCopy& b,
                const GpuTextureCopy& t, std::uint32_t width, std::uint32_t height,
                BufferUsage buffer_usage, TextureUsage texture_usage) {
  // Handles are tested first because the checks below call methods on both of them.
  if (!b.buffer || !t.texture) {
    list.fail(fmt::format("{}: an empty buffer or texture", what));
    return false;
  }
  // Callers pass the usages for their direction, so one function serves both copies: the buffer
  // needs CopySrc for an upload and CopyDst for a readback.
  if (!has(b.buffer.usage(), buffer_usage) || !has(t.texture.usage(), texture_usage)) {
    list.fail(fmt::format("{}: buffer \"{}\" or texture \"{}\" lacks the copy usage", what,
                          b.buffer.label(), t.texture.label()));
    return false;
  }
  // The level must exist before its size is computed. A texture with 3 levels accepts 0, 1 and 2.
  if (t.mip_level >= t.texture.mip_level_count()) {
    list.fail(
        fmt::format("{}: texture \"{}\" has no level {}", what, t.texture.label(), t.mip_level));
    return false;
  }
  const std::uint64_t level_w = mip_level_size(t.texture.width(), t.mip_level);
  const std::uint64_t level_h = mip_level_size(t.texture.height(), t.mip_level);
  // The sums are made in 64 bits, since an x near the 32-bit maximum plus the width would
  // otherwise wrap to a small number and pass.
  if (std::uint64_t(t.x) + width > level_w || std::uint64_t(t.y) + height > level_h) {
    list.fail(fmt::format("{}: region {} x {} at ({}, {}) is outside level {} of texture \"{}\"",
                          what, width, height, t.x, t.y, t.mip_level, t.texture.label()));
    return false;
  }
  // An empty region needs no buffer space, so the row layout is not examined. Leaving here also
  // keeps height - 1 below from wrapping when the height is 0. The callers record nothing for such
  // a copy.
  if (width == 0 || height == 0) return true;
  const std::uint64_t row_bytes = std::uint64_t(width) * bytes_per_texel(t.texture.format());
  // The row pitch must also be a whole number of texels, because the executor hands it to GL as a
  // row length in texels: 512 bytes per row at 4 bytes per texel become 128.
  if (b.bytes_per_row % kGpuCopyRowAlignment != 0 || b.bytes_per_row < row_bytes ||
      b.bytes_per_row % bytes_per_texel(t.texture.format()) != 0) {
    list.fail(fmt::format("{}: {} bytes per row is not a multiple of {} holding {} bytes", what,
                          b.bytes_per_row, kGpuCopyRowAlignment, row_bytes));
    return false;
  }
  // The last row needs only its texels, not the full pitch. For 100 x 50 texels of 4 bytes with
  // 512 bytes per row at offset 0, the end is 49 * 512 + 400 = 25488, so a buffer of that size is
  // enough although 50 * 512 is 25600.
  const std::uint64_t end = b.offset + std::uint64_t(height - 1) * b.bytes_per_row + row_bytes;
  if (end > b.buffer.size() || b.offset % bytes_per_texel(t.texture.format()) != 0) {
    list.fail(fmt::format("{}: {} rows from offset {} do not fit buffer \"{}\" of {} bytes", what,
                          height, b.offset, b.buffer.label(), b.buffer.size()));
    return false;
  }
  return true;
}

// Records an error and returns false when a pass is open. Copies and both kinds of pass begin with
// it, which is what keeps passes from nesting.
bool outside_pass(GpuCommandList& list, const char* what) {
  if (list.open_pass == GpuCommandList::OpenPass::None) return true;
  list.fail(fmt::format("{} inside a pass", what));
  return false;
}

// The counterpart for methods of a pass: the pass of the right kind must be open. It also catches
// a call made on a pass after its end() when no other pass has begun.
bool inside(GpuCommandList& list, GpuCommandList::OpenPass pass, const char* what) {
  if (list.open_pass == pass) return true;
  list.fail(fmt::format("{} outside its pass", what));
  return false;
}

}  // namespace

void GpuCommandList::fail(std::string text) {
  // The first error wins. Later ones are often consequences of it and would hide the cause.
  if (!error) error = GpuError{GpuErrorKind::Validation, fmt::format("{}: {}", label, text)};
}

// The special members are defined here because the header only declares GpuCommandList, and
// destroying a unique_ptr needs the complete type.
GpuCommandBuffer::GpuCommandBuffer(std::unique_ptr<GpuCommandList> list) : list_(std::move(list)) {}
GpuCommandBuffer::GpuCommandBuffer(GpuCommandBuffer&&) noexcept = default;
GpuCommandBuffer& GpuCommandBuffer::operator=(GpuCommandBuffer&&) noexcept = default;
GpuCommandBuffer::~GpuCommandBuffer() = default;

// The list lives on the heap, so its address stays the same when the encoder is moved, and a pass
// that points to it keeps working.
GpuCommandEncoder::GpuCommandEncoder(std::string label)
    : list_(std::make_unique<GpuCommandList>()) {
  list_->label = std::move(label);
}
GpuCommandEncoder::GpuCommandEncoder(GpuCommandEncoder&&) noexcept = default;
GpuCommandEncoder& GpuCommandEncoder::operator=(GpuCommandEncoder&&) noexcept = default;
GpuCommandEncoder::~GpuCommandEncoder() = default;

void GpuCommandEncoder::copy_buffer_to_texture(const GpuBufferCopy& source,
                                               const GpuTextureCopy& destination,
                                               std::uint32_t width, std::uint32_t height) {
  auto& list = *list_;
  // After a recorded error the call does nothing. The other recording methods start the same way,
  // so callers need to look for errors only at finish().
  if (!list.ok() || !outside_pass(list, "a copy")) return;
  if (!check_copy(list, "buffer-to-texture copy", source, destination, width, height,
                  BufferUsage::CopySrc, TextureUsage::CopyDst)) {
    return;
  }
  if (width && height) {
    list.commands.emplace_back(
        gpu_command::CopyBufferToTexture{source, destination, width, height});
  }
}

void GpuCommandEncoder::copy_texture_to_buffer(const GpuTextureCopy& source,
                                               const GpuBufferCopy& destination,
                                               std::uint32_t width, std::uint32_t height) {
  auto& list = *list_;
  if (!list.ok() || !outside_pass(list, "a copy")) return;
  // check_copy takes the buffer side first in both directions, hence the swapped order of source
  // and destination here.
  if (!check_copy(list, "texture-to-buffer copy", destination, source, width, height,
                  BufferUsage::CopyDst, TextureUsage::CopySrc)) {
    return;
  }
  if (width && height) {
    list.commands.emplace_back(
        gpu_command::CopyTextureToBuffer{source, destination, width, height});
  }
}

void GpuCommandEncoder::copy_buffer_to_buffer(const GpuBuffer& source, std::uint64_t source_offset,
                                              const GpuBuffer& destination,
                                              std::uint64_t destination_offset,
                                              std::uint64_t size) {
  auto& list = *list_;
  if (!list.ok() || !outside_pass(list, "a copy")) return;
  if (!source || !destination || !has(source.usage(), BufferUsage::CopySrc) ||
      !has(destination.usage(), BufferUsage::CopyDst)) {
    return list.fail("buffer-to-buffer copy: the buffers lack the copy usages");
  }
  // Each offset is compared with its buffer's size before the subtraction, which could otherwise
  // wrap below zero. Subtracting also avoids an overflow in offset + size: with 16 bytes, offset
  // 12 and size 8, the test is 8 > 4 and the copy is refused.
  if (source_offset > source.size() || size > source.size() - source_offset ||
      destination_offset > destination.size() || size > destination.size() - destination_offset ||
      size % 4 != 0 || source_offset % 4 != 0 || destination_offset % 4 != 0 ||
      (source == destination)) {
    return list.fail(
        fmt::format("buffer-to-buffer copy of {} bytes from \"{}\" to \"{}\" is out "
                    "of range, unaligned or within one buffer",
                    size, source.label(), destination.label()));
  }
  // A copy of zero bytes is still validated, but leaves no command behind.
  if (size) {
    list.commands.emplace_back(gpu_command::CopyBufferToBuffer{source, source_offset, destination,
                                                               destination_offset, size});
  }
}

GpuRenderPass GpuCommandEncoder::begin_render_pass(const GpuRenderPassDescriptor& descriptor) {
  auto& list = *list_;
  if (list.ok() && outside_pass(list, "a render pass")) {
    const GpuTextureView& view = descriptor.colour.view;
    // The view may show any single level of a texture, but never several: the executor attaches
    // one level as the colour target.
    if (!view) {
      list.fail(fmt::format("render pass \"{}\" has no target", descriptor.label));
    } else if (view.mip_level_count() != 1 ||
               !has(view.texture().usage(), TextureUsage::RenderAttachment)) {
      list.fail(
          fmt::format("render pass \"{}\": view \"{}\" is not one level of a render "
                      "attachment",
                      descriptor.label, view.label()));
    } else {
      // The pass starts without pipeline or index buffer, whatever an earlier pass had set. The
      // executor resets its own bindings at the same command, so both sides must keep agreeing on
      // what a pass inherits.
      list.open_pass = GpuCommandList::OpenPass::Render;
      // Format and size come from the view, not from its texture. They are kept for set_pipeline
      // and set_scissor_rect, which run after the descriptor is out of reach.
      list.pass_format = view.format();
      list.pass_width = view.width();
      list.pass_height = view.height();
      list.render_pipeline = {};
      list.vertex_slots.clear();
      list.has_index_buffer = false;
      list.commands.emplace_back(gpu_command::BeginRenderPass{descriptor});
    }
  }
  // A pass is returned even after an error. Its methods then do nothing, so the caller can go on
  // recording without a check.
  return GpuRenderPass(list_.get());
}

GpuComputePass GpuCommandEncoder::begin_compute_pass(std::string label) {
  auto& list = *list_;
  if (list.ok() && outside_pass(list, "a compute pass")) {
    // Opening the pass here makes copies and further passes fail until GpuComputePass::end() has
    // run.
    list.open_pass = GpuCommandList::OpenPass::Compute;
    list.has_compute_pipeline = false;
    list.commands.emplace_back(gpu_command::BeginComputePass{std::move(label)});
  }
  return GpuComputePass(list_.get());
}

std::expected<GpuCommandBuffer, GpuError> GpuCommandEncoder::finish() {
  // The missing end() is reported only when nothing failed before. After an earlier error end()
  // does nothing, so a pass may still be marked open although the caller ended it.
  if (list_->ok() && list_->open_pass != GpuCommandList::OpenPass::None) {
    list_->fail("a pass was not ended");
  }
  if (!list_->ok()) return std::unexpected(*list_->error);
  // Success hands the list over and leaves the encoder without one, so neither the encoder nor its
  // passes may be used afterwards. After a failure the list stays, and a second finish() returns
  // the same error.
  return GpuCommandBuffer(std::move(list_));
}

void GpuRenderPass::set_pipeline(const GpuRenderPipeline& pipeline) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "set_pipeline")) return;
  if (!pipeline) return list_->fail("an empty render pipeline");
  // The formats must be equal, not merely similar: a pipeline made for an sRGB target is refused
  // in a pass whose view has the linear format.
  if (pipeline.target_format() != list_->pass_format) {
    return list_->fail(fmt::format("pipeline \"{}\" draws {} into a {} target", pipeline.label(),
                                   texture_format_name(pipeline.target_format()),
                                   texture_format_name(list_->pass_format)));
  }
  list_->render_pipeline = pipeline;
  list_->commands.emplace_back(gpu_command::SetRenderPipeline{pipeline});
}

void GpuRenderPass::set_bind_group(std::uint32_t index, const GpuBindGroup& group) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "set_bind_group")) return;
  // Only the index and the handle are checked here. Whether the group fits the pipeline is decided
  // at the draw, during execution, so groups and pipeline may be set in either order.
  if (index >= kGpuMaxBindGroups || !group) {
    return list_->fail(fmt::format("bind group index {} or an empty group", index));
  }
  list_->commands.emplace_back(gpu_command::SetBindGroup{index, group});
}

void GpuRenderPass::set_vertex_buffer(std::uint32_t slot, const GpuBuffer& buffer,
                                      std::uint64_t offset) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "set_vertex_buffer")) {
    return;
  }
  // An offset equal to the buffer's size is accepted and leaves an empty range.
  if (!buffer || !has(buffer.usage(), BufferUsage::Vertex) || offset > buffer.size()) {
    return list_->fail(fmt::format("vertex buffer slot {}: not a vertex buffer range", slot));
  }
  if (list_->vertex_slots.size() <= slot) list_->vertex_slots.resize(slot + 1, false);
  list_->vertex_slots[slot] = true;
  list_->commands.emplace_back(gpu_command::SetVertexBuffer{slot, buffer, offset});
}

void GpuRenderPass::set_index_buffer(const GpuBuffer& buffer, IndexFormat format,
                                     std::uint64_t offset) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "set_index_buffer")) {
    return;
  }
  if (!buffer || !has(buffer.usage(), BufferUsage::Index) || offset > buffer.size()) {
    return list_->fail("not an index buffer range");
  }
  // draw_indexed tests this flag, and the executor then uses the index buffer without a null
  // check.
  list_->has_index_buffer = true;
  list_->commands.emplace_back(gpu_command::SetIndexBuffer{buffer, format, offset});
}

void GpuRenderPass::set_viewport(float x, float y, float width, float height) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "set_viewport")) return;
  // Written as a negated comparison so that NaN is refused too, since NaN >= 0 is false. A size of
  // zero is allowed.
  if (!(width >= 0) || !(height >= 0)) {
    return list_->fail(fmt::format("viewport {} x {} has a negative size", width, height));
  }
  list_->commands.emplace_back(gpu_command::SetViewport{x, y, width, height});
}

void GpuRenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                     std::uint32_t height) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "set_scissor_rect")) {
    return;
  }
  // The rectangle must lie within the target: for one 640 wide, x = 600 with width 40 passes and
  // width 41 fails. The 64-bit sums cannot wrap.
  if (std::uint64_t(x) + width > list_->pass_width ||
      std::uint64_t(y) + height > list_->pass_height) {
    return list_->fail(fmt::format("scissor {} x {} at ({}, {}) is outside the {} x {} target",
                                   width, height, x, y, list_->pass_width, list_->pass_height));
  }
  list_->commands.emplace_back(gpu_command::SetScissorRect{x, y, width, height});
}

void GpuRenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count,
                         std::uint32_t first_vertex, std::uint32_t first_instance) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "draw")) return;
  // Guarantees the executor a pipeline for each draw it reaches, so it can dereference its pointer
  // without a test.
  if (!list_->render_pipeline) return list_->fail("draw without a pipeline");
  list_->commands.emplace_back(
      gpu_command::Draw{vertex_count, instance_count, first_vertex, first_instance});
}

void GpuRenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                                 std::uint32_t first_index, std::int32_t base_vertex,
                                 std::uint32_t first_instance) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "draw_indexed")) return;
  // The pipeline is tested before the index buffer, so when both are absent the error names the
  // pipeline.
  if (!list_->render_pipeline) return list_->fail("draw without a pipeline");
  if (!list_->has_index_buffer) return list_->fail("indexed draw without an index buffer");
  list_->commands.emplace_back(gpu_command::DrawIndexed{index_count, instance_count, first_index,
                                                        base_vertex, first_instance});
}

void GpuRenderPass::end() {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Render, "end")) return;
  // Once the pass is closed, the encoder accepts copies and new passes again.
  list_->open_pass = GpuCommandList::OpenPass::None;
  list_->commands.emplace_back(gpu_command::EndRenderPass{});
}

void GpuComputePass::set_pipeline(const GpuComputePipeline& pipeline) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Compute, "set_pipeline")) return;
  if (!pipeline) return list_->fail("an empty compute pipeline");
  // A flag is enough here, as later calls need only know that a pipeline was set. The handle
  // itself travels in the command.
  list_->has_compute_pipeline = true;
  list_->commands.emplace_back(gpu_command::SetComputePipeline{pipeline});
}

void GpuComputePass::set_bind_group(std::uint32_t index, const GpuBindGroup& group) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Compute, "set_bind_group")) {
    return;
  }
  // Same rule as in a render pass: an index up to kGpuMaxBindGroups - 1 is accepted, which keeps
  // the executor's array access in range.
  if (index >= kGpuMaxBindGroups || !group) {
    return list_->fail(fmt::format("bind group index {} or an empty group", index));
  }
  list_->commands.emplace_back(gpu_command::SetBindGroup{index, group});
}

void GpuComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Compute, "dispatch")) return;
  // The flag is cleared by begin_compute_pass, so each compute pass must set its own pipeline
  // before it dispatches.
  if (!list_->has_compute_pipeline) return list_->fail("dispatch without a pipeline");
  list_->commands.emplace_back(gpu_command::Dispatch{x, y, z});
}

void GpuComputePass::end() {
  // Calling end() twice is an error, since the first call leaves no compute pass open.
  if (!list_->ok() || !inside(*list_, GpuCommandList::OpenPass::Compute, "end")) return;
  list_->open_pass = GpuCommandList::OpenPass::None;
  list_->commands.emplace_back(gpu_command::EndComputePass{});
}

}  // namespace rk::platform
