/*
 * Records the thread's current GLX display, drawable and context, and makes a recorded context
 * current again when the scope ends. The window constructor delegates first, so the record is
 * taken before make_current replaces that context.
 */
#include <GL/glx.h>

#include "gl_context_scope.h"

namespace rk::platform {

GlContextScope::GlContextScope(GlWindow& window) : GlContextScope() { ok_ = window.make_current(); }

GlContextScope::GlContextScope()
    : previous_display_(glXGetCurrentDisplay()),
      previous_drawable_(glXGetCurrentDrawable()),
      previous_context_(glXGetCurrentContext()),
      ok_(true) {}

GlContextScope::~GlContextScope() {
  if (previous_context_) {
    glXMakeCurrent(static_cast<Display*>(previous_display_), previous_drawable_,
                   static_cast<GLXContext>(previous_context_));
  }
}

const void* current_window_context() { return glXGetCurrentContext(); }

}  // namespace rk::platform
