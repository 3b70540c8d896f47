#pragma once
// Inside the GPU layer's OpenGL backend: a second OpenGL 4.5 core context that shares its objects
// (textures, buffers) with the one current on the calling thread, to be made current on another
// thread without a drawable. Made from EGL's current context when there is one, else GLX's.
//
// Threads: made and destroyed on the thread whose context it shares (that context current);
// make_current and release_current on the one other thread that uses it.

#include <memory>

namespace rk::platform {

class GlSharedContext {
 public:
  // None when no context is current or the current one cannot be shared.
  static std::unique_ptr<GlSharedContext> share_current();
  virtual ~GlSharedContext() = default;
  virtual bool make_current() = 0;
  virtual void release_current() = 0;
};

}  // namespace rk::platform
