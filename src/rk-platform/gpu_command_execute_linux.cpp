// Execution of recorded commands on the OpenGL context.
//
// Passes into textures use an upper-left clip origin, so clip-space y = +1 lands in row 0 and
// gl_FragCoord.y counts rows from the top, as in WebGPU; texture row 0 is the picture's top row.
#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "gpu_command_list.h"
#include "gpu_objects_linux.h"

namespace rk::platform {

namespace {

// Maps the recorded blend factors to GL's. The return after the switch covers only a value outside
// the enumerators and acts as factor one.
GLenum gl_blend_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

std::optional<GpuError> check_unmapped(const GpuBuffer& buffer) {
  // A Pending buffer is refused as well: its fence covers only earlier work, so a new use could
  // still be running when the CPU gets the buffer back.
  if (buffer.object()->state == GpuBufferObject::MapState::Unmapped) return std::nullopt;
  return validation_error(fmt::format("buffer \"{}\" is used while mapped", buffer.label()));
}

// The GL state one submission builds up while it runs.
class Executor {
 public:
  explicit Executor(GpuDeviceState& device) : device_(device) {}

  std::optional<GpuError> run(const gpu_command::CopyBufferToTexture& c) {
    // The map state is tested at execution and not while recording, because a buffer may be
    // written while mapped and unmapped between the two.
    if (auto error = check_unmapped(c.source.buffer)) return error;
    const GpuTextureObject& texture = *c.destination.texture.object();
    const GlFormat format = gl_format(texture.descriptor.format);
    const auto row_texels = c.source.bytes_per_row / bytes_per_texel(texture.descriptor.format);
    // While a buffer is bound here, GL takes the pointer argument of the upload as a byte offset
    // into it, which is why the offset is cast to a pointer below.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, c.source.buffer.object()->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in texels. check_copy has made sure that the division above leaves
    // no remainder. Alignment 1 keeps GL from adding padding of its own to the rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(row_texels));
    glTextureSubImage2D(texture.name, GLint(c.destination.mip_level), GLint(c.destination.x),
                        GLint(c.destination.y), GLsizei(c.width), GLsizei(c.height),
                        format.pixel_format, format.pixel_type,
                        reinterpret_cast<const void*>(std::uintptr_t(c.source.offset)));
    // A row length of 0 means the width of the upload. Left set, together with the bound buffer,
    // it would change how later uploads on this context are read.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::CopyTextureToBuffer& c) {
    if (auto error = check_unmapped(c.destination.buffer)) return error;
    const GpuTextureObject& texture = *c.source.texture.object();
    const GlFormat format = gl_format(texture.descriptor.format);
    const GpuBufferObject& buffer = *c.destination.buffer.object();
    const auto row_texels =
        c.destination.bytes_per_row / bytes_per_texel(texture.descriptor.format);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(row_texels));
    // The depth is 1 for a plain 2D texture. The size argument is the space from the offset to the
    // end of the buffer, which GL checks before it writes.
    glGetTextureSubImage(texture.name, GLint(c.source.mip_level), GLint(c.source.x),
                         GLint(c.source.y), 0, GLsizei(c.width), GLsizei(c.height), 1,
                         format.pixel_format, format.pixel_type,
                         GLsizei(buffer.size - c.destination.offset),
                         reinterpret_cast<void*>(std::uintptr_t(c.destination.offset)));
    // The pack state is put back for the same reason as the unpack state after an upload.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::CopyBufferToBuffer& c) {
    // Both buffers are tested before the copy is issued, so a refused command changes nothing.
    if (auto error = check_unmapped(c.source)) return error;
    if (auto error = check_unmapped(c.destination)) return error;
    glCopyNamedBufferSubData(c.source.object()->name, c.destination.object()->name,
                             GLintptr(c.source_offset), GLintptr(c.destination_offset),
                             GLsizeiptr(c.size));
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::BeginRenderPass& c) {
    const GpuColourAttachment& colour = c.descriptor.colour;
    const GpuTextureViewObject& view = *colour.view.object();
    // A view sharing the texture's name is the whole texture, whose only level is 0.
    glNamedFramebufferTexture(device_.framebuffer, GL_COLOR_ATTACHMENT0, view.name, 0);
    // Tested before the debug group is pushed, so a pass refused here leaves no group for finish()
    // to pop.
    if (glCheckNamedFramebufferStatus(device_.framebuffer, GL_DRAW_FRAMEBUFFER) !=
        GL_FRAMEBUFFER_COMPLETE) {
      return validation_error(fmt::format("render pass \"{}\": view \"{}\" cannot be drawn into",
                                          c.descriptor.label, view.label));
    }
    debug_group_ = !c.descriptor.label.empty();
    if (debug_group_) {
      glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, GLsizei(c.descriptor.label.size()),
                       c.descriptor.label.data());
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device_.framebuffer);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glViewport(0, 0, GLsizei(colour.view.width()), GLsizei(colour.view.height()));
    // A clear obeys the scissor test, the colour mask and the sRGB switch, so these must be set
    // before the load operation below. Otherwise a scissor rectangle still enabled would leave
    // part of the target uncleared.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // As in WebGPU, an sRGB attachment encodes what is written into it (the clear colour too);
    // every other attachment stores the values as they are.
    if (view.format == TextureFormat::Rgba8UnormSrgb) {
      glEnable(GL_FRAMEBUFFER_SRGB);
    } else {
      glDisable(GL_FRAMEBUFFER_SRGB);
    }
    if (colour.load_op == LoadOp::Clear) {
      const std::array<GLfloat, 4> value = {
          GLfloat(colour.clear_value.r), GLfloat(colour.clear_value.g),
          GLfloat(colour.clear_value.b), GLfloat(colour.clear_value.a)};
      glClearNamedFramebufferfv(device_.framebuffer, GL_COLOR, 0, value.data());
    }
    // EndRenderPass carries no descriptor, so the store operation is remembered until then.
    store_discard_ = colour.store_op == StoreOp::Discard;
    // The bindings start empty to match the recorder. A draw that needs a group or vertex buffer
    // must have had it set within the same pass.
    pipeline_ = nullptr;
    bound_groups_ = {};
    vertex_buffers_ = {};
    index_buffer_ = {};
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::SetRenderPipeline& c) {
    pipeline_ = c.pipeline.object().get();
    glUseProgram(pipeline_->program);
    glBindVertexArray(pipeline_->vertex_array);
    // Blending is set either way, since the context keeps the state of the previous pipeline.
    if (const auto& blend = pipeline_->target.blend) {
      glEnable(GL_BLEND);
      glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      glBlendFuncSeparate(
          gl_blend_factor(blend->colour.src_factor), gl_blend_factor(blend->colour.dst_factor),
          gl_blend_factor(blend->alpha.src_factor), gl_blend_factor(blend->alpha.dst_factor));
    } else {
      glDisable(GL_BLEND);
    }
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::SetBindGroup& c) {
    const GpuBindGroupObject& group = *c.group.object();
    bound_groups_[c.index] = &group;
    // Each group owns a block of kGpuBindingsPerGroup binding points, so groups do not collide:
    // binding 1 of group 2 lands at 2 * kGpuBindingsPerGroup + 1. The shaders have to use the same
    // numbering.
    const GLuint base = c.index * kGpuBindingsPerGroup;
    for (const auto& texture : group.textures) {
      glBindTextureUnit(base + texture.binding, texture.view->name);
      // One sampler serves the textures of the group. Binding 0 removes a sampler left on the unit
      // by an earlier group, and GL falls back to the texture's own parameters.
      glBindSampler(base + texture.binding, group.sampler ? group.sampler->name : 0);
    }
    for (const auto& buffer : group.buffers) {
      // The buffers of a group are tested when the group is bound. Textures need no test, as only
      // buffers have a map state.
      if (auto error = check_unmapped(GpuBuffer(buffer.buffer))) return error;
      glBindBufferRange(buffer.target, base + buffer.binding, buffer.buffer->name,
                        GLintptr(buffer.offset), GLsizeiptr(buffer.size));
    }
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::SetVertexBuffer& c) {
    // The recorder accepts higher slots than the array holds, so the limit is enforced here: slot
    // 3 is the last one that works and slot 4 fails the submission.
    if (c.slot >= vertex_buffers_.size()) {
      return validation_error(fmt::format("vertex buffer slot {} is not supported", c.slot));
    }
    // Only noted for now. GL is told in prepare_draw, because the binding goes into the vertex
    // array of whichever pipeline is current at the draw.
    vertex_buffers_[c.slot] = {c.buffer.object().get(), c.offset};
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::SetIndexBuffer& c) {
    index_buffer_ = {c.buffer.object().get(), c.offset, c.format};
    return std::nullopt;
  }

  // Window coordinates count rows from the top here (upper-left clip origin), so the rectangles
  // go to GL as they are.
  std::optional<GpuError> run(const gpu_command::SetViewport& c) {
    glViewportIndexedf(0, c.x, c.y, c.width, c.height);
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::SetScissorRect& c) {
    // The test stays enabled until the pass ends, so the rectangle applies to later draws of this
    // pass and not to the next one.
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height));
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::Draw& c) {
    if (auto error = prepare_draw()) return error;
    glDrawArraysInstancedBaseInstance(GL_TRIANGLES, GLint(c.first_vertex), GLsizei(c.vertex_count),
                                      GLsizei(c.instance_count), c.first_instance);
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::DrawIndexed& c) {
    if (auto error = prepare_draw()) return error;
    // The element buffer belongs to the vertex array and so to the pipeline. Attaching it at each
    // draw keeps it right after a change of pipeline.
    glVertexArrayElementBuffer(pipeline_->vertex_array, index_buffer_.buffer->name);
    const bool wide = index_buffer_.format == IndexFormat::Uint32;
    // GL wants a byte offset. With the buffer bound at 256 and first_index 6, this is 256 + 6 * 2
    // = 268 for 16-bit indices and 256 + 6 * 4 = 280 for 32-bit ones.
    const std::uint64_t offset =
        index_buffer_.offset + std::uint64_t(c.first_index) * (wide ? 4 : 2);
    glDrawElementsInstancedBaseVertexBaseInstance(
        GL_TRIANGLES, GLsizei(c.index_count), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(std::uintptr_t(offset)), GLsizei(c.instance_count),
        c.base_vertex, c.first_instance);
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::EndRenderPass&) {
    // The contents must be given up before the texture is detached, as afterwards the attachment
    // no longer refers to it.
    if (store_discard_) {
      const GLenum attachment = GL_COLOR_ATTACHMENT0;
      glInvalidateNamedFramebufferData(device_.framebuffer, 1, &attachment);
    }
    // The framebuffer belongs to the device and is used again by the next pass. Detaching keeps it
    // from holding on to a texture that is no longer drawn into.
    glNamedFramebufferTexture(device_.framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    end_debug_group();
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::BeginComputePass& c) {
    debug_group_ = !c.label.empty();
    if (debug_group_) {
      glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, GLsizei(c.label.size()), c.label.data());
    }
    // Bindings from an earlier pass are forgotten, so a dispatch cannot pass check_groups with a
    // group that was bound for a render pass.
    compute_ = nullptr;
    bound_groups_ = {};
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::SetComputePipeline& c) {
    compute_ = c.pipeline.object().get();
    glUseProgram(compute_->program);
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::Dispatch& c) {
    // The recorder lets a dispatch through only after set_pipeline in the same pass, so compute_
    // is not null here.
    if (auto error = check_groups(compute_->label, compute_->bind_group_layouts)) return error;
    glDispatchCompute(c.x, c.y, c.z);
    // WebGPU orders every use after a dispatch behind it; OpenGL needs to be told.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    return std::nullopt;
  }

  std::optional<GpuError> run(const gpu_command::EndComputePass&) {
    end_debug_group();
    return std::nullopt;
  }

  void finish() {
    // A failed submission may stop inside a pass; leave the context as a pass would.
    if (debug_group_) end_debug_group();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
  }

 private:
  struct VertexBinding {
    const GpuBufferObject* buffer = nullptr;
    std::uint64_t offset = 0;
  };
  struct IndexBinding {
    const GpuBufferObject* buffer = nullptr;
    std::uint64_t offset = 0;
    IndexFormat format = IndexFormat::Uint16;
  };

  void end_debug_group() {
    // Popping without a matching push is a GL error, which execute_commands would report as a
    // failure of the commands. The flag makes a second call harmless.
    if (debug_group_) glPopDebugGroup();
    debug_group_ = false;
  }

  std::optional<GpuError> check_groups(const std::string& pipeline,
                                       const std::vector<GpuBindGroupLayout>& layouts) const {
    // Only the indices the pipeline declares are examined, so additional groups may stay bound.
    // The check runs at each draw or dispatch, because both the pipeline and the groups can change
    // between two of them.
    for (std::size_t index = 0; index < layouts.size(); ++index) {
      const GpuBindGroupObject* group = bound_groups_[index];
      if (!group || !layouts_compatible(group->layout, layouts[index])) {
        return validation_error(
            fmt::format("pipeline \"{}\" needs a group of layout \"{}\" at index {}; {} is bound",
                        pipeline, layouts[index].label(), index,
                        group ? fmt::format("\"{}\"", group->label) : std::string("nothing")));
      }
    }
    return std::nullopt;
  }

  std::optional<GpuError> prepare_draw() {
    if (auto error = check_groups(pipeline_->label, pipeline_->bind_group_layouts)) return error;
    const auto& strides = pipeline_->vertex_strides;
    // The slots are attached again for each draw, since the strides come from the pipeline and the
    // buffers from the pass. Either one may have changed since the last draw.
    for (std::size_t slot = 0; slot < strides.size(); ++slot) {
      const VertexBinding& binding = vertex_buffers_[slot];
      if (!binding.buffer) {
        return validation_error(
            fmt::format("pipeline \"{}\" draws without vertex buffer {}", pipeline_->label, slot));
      }
      glVertexArrayVertexBuffer(pipeline_->vertex_array, GLuint(slot), binding.buffer->name,
                                GLintptr(binding.offset), GLsizei(strides[slot]));
    }
    return std::nullopt;
  }

  GpuDeviceState& device_;
  // These pointers do not own anything. The objects are kept alive by the handles in the command
  // list, which must therefore outlive the executor.
  const GpuRenderPipelineObject* pipeline_ = nullptr;
  const GpuComputePipelineObject* compute_ = nullptr;
  std::array<const GpuBindGroupObject*, kGpuMaxBindGroups> bound_groups_{};
  std::array<VertexBinding, 4> vertex_buffers_{};
  IndexBinding index_buffer_;
  bool debug_group_ = false;
  bool store_discard_ = false;
};

}  // namespace

std::expected<void, GpuError> execute_commands(GpuDeviceState& device, GpuCommandList& list) {
  // Stale GL errors are dropped so that the check at the end speaks only of this list.
  gl_clear_errors();
  Executor executor(device);
  for (const GpuCommand& command : list.commands) {
    // Overload resolution picks the run() for the command's type, so a new kind of command does
    // not compile until it has one.
    auto error = std::visit([&](const auto& c) { return executor.run(c); }, command);
    // The first failing command ends the submission. GL calls already issued for the commands
    // before it are not undone.
    if (error) {
      executor.finish();
      error->text = fmt::format("{}: {}", list.label, error->text);
      return std::unexpected(*error);
    }
  }
  executor.finish();
  // GL keeps its errors until they are asked for, so one check after the loop covers the whole
  // list. It names the list, but not the command that caused the error.
  if (auto error = gl_take_error(fmt::format("commands \"{}\"", list.label))) {
    return std::unexpected(*error);
  }
  return {};
}

}  // namespace rk::platform
