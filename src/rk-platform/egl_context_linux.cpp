/*
 * Builds an OpenGL context that has no surface, and takes it down again. The display and context
 * handles live in one heap-allocated State, whose destructor also cleans up after a creation that
 * stopped halfway.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>

#include "egl_context.h"
#include "gl.h"

namespace rk::platform {

struct EglContext::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;

  // Undoes as much as was set up. The context is released first, because EGL puts off destroying
  // one that is still current.
  ~State() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    eglTerminate(display);
  }
};

namespace {

std::string egl_failure(const char* call) {
  // eglGetError clears the error as it reads it, so this must run before another EGL call. A
  // failed start may read "eglInitialize: EGL error 0x3001".
  return fmt::format("{}: EGL error 0x{:04x}", call, eglGetError());
}

}  // namespace

EglContext::EglContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
EglContext::EglContext(EglContext&&) noexcept = default;
EglContext& EglContext::operator=(EglContext&&) noexcept = default;
EglContext::~EglContext() = default;

std::expected<EglContext, std::string> EglContext::create() {
  auto state = std::make_unique<State>();
  state->display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (state->display == EGL_NO_DISPLAY) return std::unexpected(egl_failure("eglGetPlatformDisplay"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(state->display, &major, &minor)) {
    // The display was not initialised, so the destructor is told to leave it alone.
    state->display = EGL_NO_DISPLAY;
    return std::unexpected(egl_failure("eglInitialize"));
  }
  // EGL's default API is OpenGL ES; desktop OpenGL must be bound before the context is created.
  if (!eglBindAPI(EGL_OPENGL_API)) return std::unexpected(egl_failure("eglBindAPI"));

  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION, 4,
      EGL_CONTEXT_MINOR_VERSION, 5,
      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
      EGL_NONE,
  };
  // EGL_KHR_no_config_context: a surfaceless context needs no framebuffer configuration.
  state->context = eglCreateContext(state->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (state->context == EGL_NO_CONTEXT) {
    return std::unexpected(egl_failure("eglCreateContext(OpenGL 4.5 core)"));
  }
  if (!eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state->context)) {
    return std::unexpected(egl_failure("eglMakeCurrent"));
  }
  return EglContext(std::move(state));
}

bool EglContext::make_current() {
  return eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state_->context);
}

std::string EglContext::renderer() const {
  // glGetString answers null when no context is current, which becomes the empty text.
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return text ? text : "";
}

}  // namespace rk::platform
