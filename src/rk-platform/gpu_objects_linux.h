#pragma once
// Inside the GPU layer's OpenGL backend: the objects behind the handles. Only the *_linux.cpp
// files of the GPU layer include this.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl.h"
#include "gpu_bind_group.h"
#include "gpu_buffer.h"
#include "gpu_device.h"
#include "gpu_pipeline.h"
#include "gpu_sampler.h"
#include "gpu_texture.h"
#include "gpu_types.h"

namespace rk::platform {

struct GpuCommandList;
class GpuStorageThread;

// What a texture format is in OpenGL: the sized internal format and the client-side layout of
// its texels for copies.
struct GlFormat {
  GLenum internal_format;
  GLenum pixel_format;
  GLenum pixel_type;
};
GlFormat gl_format(TextureFormat format);

// Labels the object for debuggers and driver messages.
void gl_label(GLenum identifier, GLuint name, const std::string& label);
// Clears pending errors, so that the next check sees only what follows.
void gl_clear_errors();
// The error raised since the last clear, as a value: out of memory, or a refusal naming `what`.
std::optional<GpuError> gl_take_error(const std::string& what);

GpuError validation_error(std::string text);

struct GpuDeviceState {
  // A buffer's map request, or with no buffer a queue's work-done request.
  struct PendingMap {
    std::shared_ptr<GpuBufferObject> buffer;
    GLsync fence = nullptr;  // null: the request failed when it was made
    GpuMapCallback callback;
  };
  struct RecycledTexture {
    GLuint name;
    GpuTextureDescriptor descriptor;
    std::uint64_t bytes;
  };

  std::string label;
  GpuLimits limits;
  bool recycle_textures = true;
  GpuFeatures features;
  bool alive = true;
  GLint uniform_offset_alignment = 256;
  GLint storage_offset_alignment = 256;
  GLuint framebuffer = 0;  // every render pass attaches its target here

  std::deque<PendingMap> pending_maps;
  std::vector<RecycledTexture> recycled;  // oldest first
  std::uint64_t recycled_bytes = 0;
  // Made on the first texture asked for aside; none when the context cannot be shared.
  std::unique_ptr<GpuStorageThread> storage;
  bool storage_tried = false;

  ~GpuDeviceState();
  // Takes a kept texture of exactly this size, level count, format and usage; 0 when none.
  GLuint take_recycled(const GpuTextureDescriptor& descriptor);
  // Keeps a released texture for reuse, or deletes it.
  void release_texture(GLuint name, const GpuTextureDescriptor& descriptor, std::uint64_t bytes);
  void poll(PollMode mode);
  // The storage thread, started on the first call; null when it cannot be.
  GpuStorageThread* storage_thread();
  // Fails every pending map request and frees what the device keeps.
  void shut_down();
};

struct GpuTextureObject {
  GLuint name = 0;
  GpuTextureDescriptor descriptor;
  std::uint64_t bytes = 0;
  std::weak_ptr<GpuDeviceState> device;
  ~GpuTextureObject();
};

struct GpuTextureViewObject {
  std::shared_ptr<GpuTextureObject> texture;
  GLuint name = 0;         // the texture's own name when the view is the whole texture as it is
  bool owns_name = false;  // a glTextureView of its own
  std::string label;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = 1;
  ~GpuTextureViewObject();
};

struct GpuSamplerObject {
  GLuint name = 0;
  std::string label;
  ~GpuSamplerObject();
};

struct GpuBufferObject {
  enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };

  GLuint name = 0;
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  std::string label;
  // Staging buffers stay mapped for their whole life (persistent, coherent); MapState says
  // whether the CPU may touch the memory now.
  std::byte* mapping = nullptr;
  MapState state = MapState::Unmapped;
  std::weak_ptr<GpuDeviceState> device;
  ~GpuBufferObject();
};

struct GpuShaderModuleObject {
  std::string label;
  std::string glsl;
};

struct GpuBindGroupLayoutObject {
  std::string label;
  std::vector<GpuBindGroupLayoutEntry> entries;
};

struct GpuBindGroupObject {
  struct Texture {
    std::uint32_t binding;
    std::shared_ptr<GpuTextureViewObject> view;
  };
  struct Buffer {
    std::uint32_t binding;
    GLenum target;  // GL_UNIFORM_BUFFER or GL_SHADER_STORAGE_BUFFER
    std::shared_ptr<GpuBufferObject> buffer;
    std::uint64_t offset;
    std::uint64_t size;
  };

  std::string label;
  GpuBindGroupLayout layout;
  std::vector<Texture> textures;
  std::shared_ptr<GpuSamplerObject> sampler;  // filters every texture of the group
  std::vector<Buffer> buffers;
};

struct GpuRenderPipelineObject {
  GLuint program = 0;
  GLuint vertex_array = 0;
  std::string label;
  std::vector<GpuBindGroupLayout> bind_group_layouts;
  std::vector<std::uint32_t> vertex_strides;  // by slot
  GpuColourTargetState target;
  ~GpuRenderPipelineObject();
};

struct GpuComputePipelineObject {
  GLuint program = 0;
  std::string label;
  std::vector<GpuBindGroupLayout> bind_group_layouts;
  ~GpuComputePipelineObject();
};

// Whether a bound group fits the pipeline's layout at that index: the same layout, or one with
// the same entries.
bool layouts_compatible(const GpuBindGroupLayout& a, const GpuBindGroupLayout& b);

// Runs recorded commands on the current context.
std::expected<void, GpuError> execute_commands(GpuDeviceState& device, GpuCommandList& list);

}  // namespace rk::platform
