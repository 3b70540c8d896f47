// The device's storage thread: texture storage made on a context that shares the device's
// objects (gl_shared_context.h).
#include <fmt/format.h>

#include "gl_shared_context.h"
#include "gpu_objects_linux.h"
#include "gpu_storage_thread.h"

namespace rk::platform {


GpuStorageThread::GpuStorageThread(std::unique_ptr<GlSharedContext> context, Sender<Request> requests,
                                   Thread thread)
    : context_(std::move(context)), requests_(std::move(requests)), thread_(std::move(thread)) {}

// Spawns the thread and blocks until it reports whether its context could be made current. Null
// means that either the context or that step failed.
std::unique_ptr<GpuStorageThread> GpuStorageThread::start() {
  std::unique_ptr<GlSharedContext> context = GlSharedContext::share_current();
  if (!context) return nullptr;
  auto [requests, incoming] = Channel<Request>::unbounded();
  auto [ready_tx, ready_rx] = Channel<bool>::unbounded();
  // The thread only borrows the context. Ownership stays here and then moves into the returned
  // object, so the thread must be joined before the context is destroyed.
  GlSharedContext* raw = context.get();
  Thread thread = spawn_thread(
      {.name = "rk-gpu-storage"},
      [raw, incoming = std::make_shared<Receiver<Request>>(std::move(incoming)),
       ready = std::move(ready_tx)]() mutable {
        // A GL context is current per thread, so this has to happen on the new thread and not in
        // the caller.
        const bool current = raw->make_current();
        ready.send(current);
        if (!current) return;
        // Sleeps until a request arrives; the loop ends when recv comes back empty, once the
        // sending side is closed.
        while (auto request = incoming->recv()) {
          const GpuTextureDescriptor& d = request->descriptor;
          GpuStorageAnswer answer;
          gl_clear_errors();
          glCreateTextures(GL_TEXTURE_2D, 1, &answer.name);
          glTextureStorage2D(answer.name, GLsizei(d.mip_level_count),
                             gl_format(d.format).internal_format, GLsizei(d.width),
                             GLsizei(d.height));
          if (auto error = gl_take_error(fmt::format("texture \"{}\" of {} x {} {}", d.label,
                                                     d.width, d.height,
                                                     texture_format_name(d.format)))) {
            glDeleteTextures(1, &answer.name);
            // A failed request still gets an answer, with name 0 beside the error.
            answer = {0, std::move(*error)};
          }
          // The storage is complete before another context uses the name.
          glFinish();
          // Saved before the answer is moved away, because a failed send still needs the name to
          // delete the texture.
          const GLuint name = answer.name;
          if (!request->reply.send(std::move(answer)) && name) {
            glDeleteTextures(1, &name);
            glFinish();
          }
        }
        raw->release_current();
      });
  auto ready = ready_rx.recv();
  if (!ready || !*ready) {
    // The thread has to be finished before the return destroys the context it was lent.
    thread.join();
    return nullptr;
  }
  return std::unique_ptr<GpuStorageThread>(
      new GpuStorageThread(std::move(context), std::move(requests), std::move(thread)));
}

GpuStorageThread::~GpuStorageThread() {
  // Closing the channel comes first: it ends the thread's receive loop, and without it the join
  // would wait forever.
  requests_.reset();
  thread_.join();
}

// The descriptor is copied into the request, so the caller's need not outlive this call. The
// result arrives later through the reply channel.
void GpuStorageThread::request(const GpuTextureDescriptor& descriptor,
                               Sender<GpuStorageAnswer> reply) {
  requests_.send(Request{descriptor, std::move(reply)});
}

}  // namespace rk::platform
