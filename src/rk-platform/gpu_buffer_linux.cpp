// Buffers as OpenGL buffer storage. Staging buffers are mapped persistently and coherently for
// their whole life: "unmapped" only means the CPU must not touch them, and a map request is a
// fence placed after the work submitted so far.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu_buffer.h"
#include "gpu_device.h"
#include "gpu_objects_linux.h"

namespace rk::platform {

namespace {

// Returns the first broken rule, or nothing when the descriptor is acceptable. A map usage
// tolerates just its one copy direction besides: MapWrite | CopySrc passes, while MapWrite |
// Vertex and MapRead | MapWrite are refused. The executor depends on this, since it does not look
// at the map state of vertex and index buffers.
std::optional<GpuError> check_usage(const GpuBufferDescriptor& d) {
  const auto fail = [&](const char* why) {
    return validation_error(fmt::format("buffer \"{}\": {}", d.label, why));
  };
  if (d.usage == BufferUsage::None) return fail("no usage");
  if (has(d.usage, BufferUsage::MapRead) &&
      (d.usage != (BufferUsage::MapRead | BufferUsage::CopyDst) &&
       d.usage != BufferUsage::MapRead)) {
    return fail("a buffer mapped for reading may only be a copy destination besides");
  }
  if (has(d.usage, BufferUsage::MapWrite) &&
      (d.usage != (BufferUsage::MapWrite | BufferUsage::CopySrc) &&
       d.usage != BufferUsage::MapWrite)) {
    return fail("a buffer mapped for writing may only be a copy source besides");
  }
  if (d.mapped_at_creation && !has(d.usage, BufferUsage::MapWrite)) {
    return fail("only a buffer mapped for writing can be mapped at creation");
  }
  return std::nullopt;
}

}  // namespace

GpuBufferObject::~GpuBufferObject() {
  // Deleting a buffer also ends its mapping.
  if (name) glDeleteBuffers(1, &name);
}

std::uint64_t GpuBuffer::size() const { return object_->size; }
BufferUsage GpuBuffer::usage() const { return object_->usage; }
const std::string& GpuBuffer::label() const { return object_->label; }
// A Pending buffer does not count as mapped, so mapped_range() stays empty until the request has
// completed.
bool GpuBuffer::is_mapped() const { return object_->state == GpuBufferObject::MapState::Mapped; }

std::span<std::byte> GpuBuffer::mapped_range() const {
  if (!is_mapped()) return {};
  // The length is the requested size, not the allocated one, so a zero-sized buffer gives an empty
  // span although one byte is mapped.
  return {object_->mapping, std::size_t(object_->size)};
}

void GpuBuffer::unmap() {
  // Only the state changes, because the GL mapping stays in place. A Pending buffer is left as it
  // is, so unmap() does not cancel a request.
  if (object_->state == GpuBufferObject::MapState::Mapped) {
    object_->state = GpuBufferObject::MapState::Unmapped;
  }
}

void GpuBuffer::map_async(MapMode mode, GpuMapCallback callback) {
  // The buffer refers to its device weakly, so a handle can outlive the device. The callback then
  // runs before map_async returns.
  auto device = object_->device.lock();
  if (!device || !device->alive) {
    callback(false);  // no device left to poll
    return;
  }
  const BufferUsage needed = mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite;
  // The request shares ownership of the buffer object, which therefore survives a caller dropping
  // its handle. The fence stays null when the request is refused below.
  GpuDeviceState::PendingMap request{object_, nullptr, std::move(callback)};
  if (has(object_->usage, needed) && object_->state == GpuBufferObject::MapState::Unmapped) {
    // The fence covers only commands issued before it, so a copy whose result is to be read must
    // be submitted before this call.
    request.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    object_->state = GpuBufferObject::MapState::Pending;
  }
  // A refused request (wrong usage, mapped or pending already) fails at the next poll.
  device->pending_maps.push_back(std::move(request));
}

std::expected<GpuBuffer, GpuError> GpuDevice::create_buffer(const GpuBufferDescriptor& d) {
  return create_buffer_init(d, {});
}

std::expected<GpuBuffer, GpuError> GpuDevice::create_buffer_init(
    const GpuBufferDescriptor& d, std::span<const std::byte> contents) {
  if (auto error = check_usage(d)) return std::unexpected(*error);
  if (d.size > state_->limits.max_buffer_size) {
    return std::unexpected(validation_error(
        fmt::format("buffer \"{}\" of {} bytes exceeds the device's maximum of {} bytes", d.label,
                    d.size, state_->limits.max_buffer_size)));
  }
  if (contents.size() > d.size) {
    return std::unexpected(validation_error(fmt::format(
        "buffer \"{}\" of {} bytes cannot hold {} bytes", d.label, d.size, contents.size())));
  }

  const bool mappable = has(d.usage, BufferUsage::MapRead) || has(d.usage, BufferUsage::MapWrite);
  GLbitfield map_flags = 0;
  if (has(d.usage, BufferUsage::MapRead)) map_flags |= GL_MAP_READ_BIT;
  if (has(d.usage, BufferUsage::MapWrite)) map_flags |= GL_MAP_WRITE_BIT;
  if (mappable) map_flags |= GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  // GL requires the flags used for mapping to be among those the storage was created with, so the
  // storage flags start from the map flags.
  GLbitfield storage_flags = map_flags;
  if (has(d.usage, BufferUsage::CopyDst)) storage_flags |= GL_DYNAMIC_STORAGE_BIT;

  auto object = std::make_shared<GpuBufferObject>();
  object->size = d.size;
  object->usage = d.usage;
  object->label = d.label;
  object->device = state_;
  // OpenGL has no empty buffers; a zero-sized one holds one unused byte.
  const auto gl_size = GLsizeiptr(std::max<std::uint64_t>(d.size, 1));
  // Errors left by earlier GL calls are dropped first, so that gl_take_error below reports on this
  // buffer alone.
  gl_clear_errors();
  glCreateBuffers(1, &object->name);
  if (contents.empty()) {
    glNamedBufferStorage(object->name, gl_size, nullptr, storage_flags);
  } else if (contents.size() == d.size) {
    glNamedBufferStorage(object->name, gl_size, contents.data(), storage_flags);
  } else {
    // GL reads gl_size bytes from the pointer, so shorter contents are padded with zeros first: 5
    // bytes for a buffer of 8 are followed by 3 zero bytes.
    std::vector<std::byte> padded(std::size_t(d.size), std::byte{0});
    std::copy(contents.begin(), contents.end(), padded.begin());
    glNamedBufferStorage(object->name, gl_size, padded.data(), storage_flags);
  }
  if (auto error = gl_take_error(fmt::format("buffer \"{}\" of {} bytes", d.label, d.size))) {
    return std::unexpected(*error);
  }
  if (mappable) {
    object->mapping =
        static_cast<std::byte*>(glMapNamedBufferRange(object->name, 0, gl_size, map_flags));
    // Returning here drops the last reference to the object, and its destructor deletes the GL
    // buffer.
    if (!object->mapping) {
      gl_clear_errors();
      return std::unexpected(GpuError{
          GpuErrorKind::OutOfMemory,
          fmt::format("out of GPU memory: mapping buffer \"{}\" of {} bytes", d.label, d.size)});
    }
    if (d.mapped_at_creation) object->state = GpuBufferObject::MapState::Mapped;
  }
  gl_label(GL_BUFFER, object->name, d.label);
  return GpuBuffer(std::move(object));
}

}  // namespace rk::platform
