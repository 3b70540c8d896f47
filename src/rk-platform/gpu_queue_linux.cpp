// The queue: recorded commands run at submission, in order with direct buffer writes.
#include <fmt/format.h>

#include "gpu_command_list.h"
#include "gpu_objects_linux.h"
#include "gpu_queue.h"

namespace rk::platform {

// Takes the command buffer by value, so the caller gives it up. A null device handle and a device
// no longer alive get the same error, before any command runs.
std::expected<void, GpuError> GpuQueue::submit(GpuCommandBuffer commands) {
  if (!device_ || !device_->alive) {
    return std::unexpected(validation_error("submission to a device that is gone"));
  }
  return execute_commands(*device_, commands.list());
}

void GpuQueue::flush() {
  if (device_ && device_->alive) glFlush();
}

// On a missing or dead device the callback runs at once, inside this call, so a caller must not
// rely on it always coming later from poll.
void GpuQueue::on_submitted_work_done(GpuMapCallback callback) {
  if (!device_ || !device_->alive) {
    callback(false);
    return;
  }
  // The fence enters the command stream behind everything issued so far, so it signals only when
  // that work is complete. Queuing it in the list the map requests use keeps the answers in order.
  device_->pending_maps.push_back(
      {nullptr, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), std::move(callback)});
}

std::expected<void, GpuError> GpuQueue::write_buffer(const GpuBuffer& buffer, std::uint64_t offset,
                                                     std::span<const std::byte> bytes) {
  if (!device_ || !device_->alive) {
    return std::unexpected(validation_error("a buffer write on a device that is gone"));
  }
  // The handle is tested first because the usage, size and state checks all read through it.
  if (!buffer || !has(buffer.usage(), BufferUsage::CopyDst)) {
    return std::unexpected(validation_error(
        fmt::format("buffer \"{}\" cannot be written", buffer ? buffer.label() : "")));
  }
  // Subtracting avoids the wrap that offset + size could suffer, and the first test keeps the
  // subtraction from going below zero. With a 100-byte buffer and offset 90, 20 bytes exceed the
  // 10 left and are refused.
  if (offset > buffer.size() || bytes.size() > buffer.size() - offset) {
    return std::unexpected(
        validation_error(fmt::format("{} bytes at offset {} do not fit buffer \"{}\" of {} bytes",
                                     bytes.size(), offset, buffer.label(), buffer.size())));
  }
  if (buffer.object()->state != GpuBufferObject::MapState::Unmapped) {
    return std::unexpected(
        validation_error(fmt::format("buffer \"{}\" is written while mapped", buffer.label())));
  }
  // An empty write succeeds without a GL call, but only after passing the same checks as any
  // other.
  if (bytes.empty()) return {};
  // Drops errors left by earlier calls, so that the check below blames only this write.
  gl_clear_errors();
  glNamedBufferSubData(buffer.object()->name, GLintptr(offset), GLsizeiptr(bytes.size()),
                       bytes.data());
  if (auto error = gl_take_error(fmt::format("a write into buffer \"{}\"", buffer.label()))) {
    return std::unexpected(*error);
  }
  return {};
}

}  // namespace rk::platform
