#pragma once
// Inside the GPU layer's OpenGL backend: the device's storage thread, "rk-gpu-storage". A
// software rasteriser clears the storage of every texture it makes, at the pace the system hands
// out fresh pages: for a picture at the decoding limit that holds the calling thread for seconds.
// This thread makes such storage on an OpenGL context of its own that shares its objects with the
// device's, and hands each texture's name back over the requester's channel, so the thread that
// draws goes on meanwhile.
//
// Threads: start() and the destructor on the device's thread, with the device's context current
// (the shared context is made from it, and destroyed after the thread is joined); request() there
// too. The storage thread touches only its own context and the channels.

#include <memory>
#include <optional>

#include "channel.h"
#include "gl_shared_context.h"
#include "gl.h"
#include "gpu_texture.h"
#include "gpu_types.h"
#include "thread.h"

namespace rk::platform {

// The storage of one texture: its name, or why there is none.
struct GpuStorageAnswer {
  GLuint name = 0;
  std::optional<GpuError> error;
};

class GpuStorageThread {
 public:
  // The thread on a context that shares objects with the one current now (EGL or GLX); none when
  // no such context can be made, and textures are then made on the calling thread.
  static std::unique_ptr<GpuStorageThread> start();
  // Ends and joins the thread; textures it made that nobody took are deleted with its context.
  ~GpuStorageThread();
  GpuStorageThread(const GpuStorageThread&) = delete;
  GpuStorageThread& operator=(const GpuStorageThread&) = delete;

  // Makes the storage of `descriptor` (already validated) and sends it to `reply`; when the
  // receiver is gone by then, the texture is deleted again.
  void request(const GpuTextureDescriptor& descriptor, Sender<GpuStorageAnswer> reply);

 private:
  struct Request {
    GpuTextureDescriptor descriptor;
    Sender<GpuStorageAnswer> reply;
  };
  GpuStorageThread(std::unique_ptr<GlSharedContext> context, Sender<Request> requests,
                   Thread thread);

  std::unique_ptr<GlSharedContext> context_;  // destroyed after the thread is joined
  Sender<Request> requests_;
  Thread thread_;
};

}  // namespace rk::platform
