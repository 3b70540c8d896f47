// The GPU device on the current OpenGL 4.5 core context: limits, the reuse of released textures,
// and the completion of map requests through fences.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "gpu_device.h"
#include "gpu_objects_linux.h"
#include "gpu_storage_thread.h"

namespace rk::platform {

namespace {

// Waiting in PollMode::Wait: long enough for any real work, short of hanging for ever on a
// driver that lost the context.
constexpr GLuint64 kWaitNanoseconds = 60ull * 1'000'000'000ull;

bool same_texture_shape(const GpuTextureDescriptor& a, const GpuTextureDescriptor& b) {
  return a.width == b.width && a.height == b.height && a.mip_level_count == b.mip_level_count &&
         a.format == b.format && a.usage == b.usage;
}

}  // namespace

GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::Rg8Unorm:
      return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case TextureFormat::R16Unorm:
      return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case TextureFormat::Rg16Unorm:
      return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
    case TextureFormat::Rgba8Unorm:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

void gl_label(GLenum identifier, GLuint name, const std::string& label) {
  if (label.empty() || name == 0) return;
  static const GLint max_length = [] {
    GLint length = 0;
    glGetIntegerv(GL_MAX_LABEL_LENGTH, &length);
    return length;
  }();
  const auto length = std::min<GLsizei>(GLsizei(label.size()), std::max(max_length - 1, 0));
  glObjectLabel(identifier, name, length, label.data());
}

void gl_clear_errors() {
  // glGetError returns one recorded flag per call; a context has only a few.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

std::optional<GpuError> gl_take_error(const std::string& what) {
  GLenum first = glGetError();
  if (first == GL_NO_ERROR) return std::nullopt;
  bool out_of_memory = first == GL_OUT_OF_MEMORY;
  for (GLenum more = glGetError(); more != GL_NO_ERROR; more = glGetError()) {
    out_of_memory = out_of_memory || more == GL_OUT_OF_MEMORY;
  }
  if (out_of_memory) {
    return GpuError{GpuErrorKind::OutOfMemory, fmt::format("out of GPU memory: {}", what)};
  }
  return GpuError{GpuErrorKind::Validation,
                  fmt::format("the GPU refused {} (OpenGL error 0x{:04x})", what, first)};
}

GpuError validation_error(std::string text) {
  return GpuError{GpuErrorKind::Validation, std::move(text)};
}

GpuDeviceState::~GpuDeviceState() { shut_down(); }

GLuint GpuDeviceState::take_recycled(const GpuTextureDescriptor& descriptor) {
  for (auto it = recycled.begin(); it != recycled.end(); ++it) {
    if (!same_texture_shape(it->descriptor, descriptor)) continue;
    const GLuint name = it->name;
    recycled_bytes -= it->bytes;
    recycled.erase(it);
    return name;
  }
  return 0;
}

void GpuDeviceState::release_texture(GLuint name, const GpuTextureDescriptor& descriptor,
                                     std::uint64_t bytes) {
  if (!alive || !recycle_textures || bytes > kGpuRecycledBytes) {
    glDeleteTextures(1, &name);
    return;
  }
  recycled.push_back({name, descriptor, bytes});
  recycled_bytes += bytes;
  while (recycled.size() > kGpuRecycledTextures || recycled_bytes > kGpuRecycledBytes) {
    glDeleteTextures(1, &recycled.front().name);
    recycled_bytes -= recycled.front().bytes;
    recycled.erase(recycled.begin());
  }
}

void GpuDeviceState::poll(PollMode mode) {
  // Only the requests present now: a callback that asks again is answered by a later poll.
  for (std::size_t count = pending_maps.size(); count > 0 && !pending_maps.empty(); --count) {
    PendingMap& front = pending_maps.front();
    bool mapped = front.fence != nullptr;
    if (front.fence) {
      const GLenum status = glClientWaitSync(front.fence, GL_SYNC_FLUSH_COMMANDS_BIT,
                                             mode == PollMode::Wait ? kWaitNanoseconds : 0);
      // Fences signal in submission order: once one is not done, the later ones are not either.
      if (status == GL_TIMEOUT_EXPIRED) break;
      mapped = status != GL_WAIT_FAILED;
      glDeleteSync(front.fence);
    }
    PendingMap done = std::move(front);
    pending_maps.pop_front();
    // A request refused when it was made leaves the buffer as it is.
    if (done.fence && done.buffer) {
      done.buffer->state =
          mapped ? GpuBufferObject::MapState::Mapped : GpuBufferObject::MapState::Unmapped;
    }
    done.callback(mapped);
  }
}

GpuStorageThread* GpuDeviceState::storage_thread() {
  if (!storage_tried && alive) {
    storage_tried = true;
    storage = GpuStorageThread::start();
  }
  return storage.get();
}

void GpuDeviceState::shut_down() {
  if (!alive) return;
  alive = false;
  storage.reset();  // joined before the device's context may go
  while (!pending_maps.empty()) {
    PendingMap done = std::move(pending_maps.front());
    pending_maps.pop_front();
    if (done.fence) glDeleteSync(done.fence);
    if (done.fence && done.buffer) done.buffer->state = GpuBufferObject::MapState::Unmapped;
    done.callback(false);
  }
  for (const RecycledTexture& texture : recycled) glDeleteTextures(1, &texture.name);
  recycled.clear();
  recycled_bytes = 0;
  if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
  framebuffer = 0;
}

GpuDevice::GpuDevice(std::shared_ptr<GpuDeviceState> state)
    : state_(std::move(state)), queue_(state_) {}
GpuDevice::GpuDevice(GpuDevice&&) noexcept = default;
GpuDevice& GpuDevice::operator=(GpuDevice&& other) noexcept {
  if (this != &other) {
    if (state_) state_->shut_down();
    state_ = std::move(other.state_);
    queue_ = std::move(other.queue_);
  }
  return *this;
}
GpuDevice::~GpuDevice() {
  if (state_) state_->shut_down();
}

std::expected<GpuDevice, GpuError> GpuDevice::create(const GpuDeviceDescriptor& descriptor) {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return std::unexpected(validation_error("no OpenGL context is current"));
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major * 10 + minor < 45) {
    return std::unexpected(
        validation_error(fmt::format("OpenGL 4.5 is needed; the context offers {}", version)));
  }

  auto state = std::make_shared<GpuDeviceState>();
  state->label = descriptor.label;
  state->recycle_textures = descriptor.recycle_textures;
  state->features = descriptor.features;

  GLint max_texture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  const auto requested_texture = descriptor.limits.max_texture_dimension_2d;
  if (requested_texture > std::uint32_t(max_texture)) {
    return std::unexpected(validation_error(
        fmt::format("a texture dimension of {} was asked for; the GPU offers at most {}",
                    requested_texture, max_texture)));
  }
  state->limits.max_texture_dimension_2d =
      requested_texture ? requested_texture : std::uint32_t(max_texture);
  state->limits.max_buffer_size = descriptor.limits.max_buffer_size
                                      ? descriptor.limits.max_buffer_size
                                      : kGpuDefaultMaxBufferSize;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &state->uniform_offset_alignment);
  glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &state->storage_offset_alignment);

  // The state every pass relies on: no sRGB encoding on write (a pass into an sRGB view turns
  // it on for its own length), no dithering of 8-bit targets.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DITHER);
  glCreateFramebuffers(1, &state->framebuffer);
  gl_label(GL_FRAMEBUFFER, state->framebuffer, descriptor.label + "-pass-target");
  if (auto error = gl_take_error("the device's framebuffer")) return std::unexpected(*error);
  return GpuDevice(std::move(state));
}

const std::string& GpuDevice::label() const { return state_->label; }
const GpuLimits& GpuDevice::limits() const { return state_->limits; }
// R16 and RG16 are core OpenGL formats, filterable on every 4.5 implementation, so every feature
// asked for is granted.
GpuFeatures GpuDevice::features() const { return state_->features; }
void GpuDevice::poll(PollMode mode) { state_->poll(mode); }
std::size_t GpuDevice::pending_map_count() const { return state_->pending_maps.size(); }
std::size_t GpuDevice::recycled_texture_count() const { return state_->recycled.size(); }
std::uint64_t GpuDevice::recycled_texture_bytes() const { return state_->recycled_bytes; }

}  // namespace rk::platform
