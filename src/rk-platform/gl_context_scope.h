#pragma once
// Makes a window's OpenGL context current on this thread until the scope ends, then the context
// that was current before (none stays none). For code that draws into one window between the
// frames of another: each dialog window has its own context beside the main window's.

#include "gl_window.h"

namespace rk::platform {

class GlContextScope {
 public:
  explicit GlContextScope(GlWindow& window);
  // Makes nothing current: only restores, when the scope ends, the context current now (around
  // the creation of a window, which makes the new window's context current).
  GlContextScope();
  ~GlContextScope();
  GlContextScope(const GlContextScope&) = delete;
  GlContextScope& operator=(const GlContextScope&) = delete;

  // False when the window's context could not be made current.
  bool ok() const { return ok_; }

 private:
  // The GLX display, drawable and context current before (X11 types kept out of this header).
  void* previous_display_ = nullptr;
  unsigned long previous_drawable_ = 0;
  void* previous_context_ = nullptr;
  bool ok_ = false;
};

// The window context current on this thread (none: nullptr), for checking that a scope restored it.
const void* current_window_context();

}  // namespace rk::platform
