#include <SDL2/SDL.h>

#include "gl_context_scope.h"

namespace rk::platform {

GlContextScope::GlContextScope(GlWindow& window)
    : previous_window_(SDL_GL_GetCurrentWindow()), previous_context_(SDL_GL_GetCurrentContext()) {
  ok_ = window.make_current();
}

GlContextScope::GlContextScope()
    : previous_window_(SDL_GL_GetCurrentWindow()),
      previous_context_(SDL_GL_GetCurrentContext()),
      ok_(true) {}

GlContextScope::~GlContextScope() {
  if (previous_context_) {
    SDL_GL_MakeCurrent(previous_window_, previous_context_);
  }
}

}  // namespace rk::platform
