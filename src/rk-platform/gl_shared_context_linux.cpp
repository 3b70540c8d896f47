// Contexts that share the current one's objects: EGL's (the surfaceless context of tests and
// benchmarks) or GLX's (the window's, in the program).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>

#include "gl_shared_context.h"

namespace rk::platform {

namespace {

// Attribute name and value pairs for the GLX creation call, ended by None.
const int kCoreContext[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 5,
                            GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};

// Owns an EGL context that is made current without a surface. The destructor destroys the context
// but leaves the display alone.
class EglSharedContext final : public GlSharedContext {
 public:
  EglSharedContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~EglSharedContext() override { eglDestroyContext(display_, context_); }
  bool make_current() override {
    // The bound API is per-thread state that starts as OpenGL ES, so the thread using the context
    // has to select OpenGL itself. The release below then acts on that same API.
    return eglBindAPI(EGL_OPENGL_API) &&
           eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }
  void release_current() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

  static std::unique_ptr<GlSharedContext> share_current() {
    const EGLContext current = eglGetCurrentContext();
    // Returning null here is what lets the caller go on to GLX.
    if (current == EGL_NO_CONTEXT) return nullptr;
    const EGLDisplay display = eglGetCurrentDisplay();
    // Stays 0 if the query fails, which then takes the same path as a context without a
    // configuration.
    EGLint config_id = 0;
    eglQueryContext(display, current, EGL_CONFIG_ID, &config_id);
    // A context made without a configuration (EGL_KHR_no_config_context) reports none.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (config_id != 0) {
      // A configuration id names a single configuration, so room for one result is enough. If the
      // lookup fails, the context is requested without a configuration.
      const EGLint wanted[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
      EGLint count = 0;
      if (!eglChooseConfig(display, wanted, &config, 1, &count) || count != 1) {
        config = EGL_NO_CONFIG_KHR;
      }
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 4,
        EGL_CONTEXT_MINOR_VERSION, 5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    // Passing current as the share context is what gives both contexts the same textures and
    // buffers.
    const EGLContext shared = eglCreateContext(display, config, current, attributes);
    if (shared == EGL_NO_CONTEXT) return nullptr;
    return std::make_unique<EglSharedContext>(display, shared);
  }

 private:
  // Borrowed from the context that was shared, so it must stay initialised for as long as this
  // object lives.
  EGLDisplay display_;
  EGLContext context_;
};

// Made current without a drawable, which a GLX context of OpenGL 3.0 or later may be.
class GlxSharedContext final : public GlSharedContext {
 public:
  GlxSharedContext(Display* display, GLXContext context) : display_(display), context_(context) {}
  ~GlxSharedContext() override { glXDestroyContext(display_, context_); }
  bool make_current() override {
    return glXMakeContextCurrent(display_, None, None, context_) == True;
  }
  void release_current() override { glXMakeContextCurrent(display_, None, None, nullptr); }

  static std::unique_ptr<GlSharedContext> share_current() {
    const GLXContext current = glXGetCurrentContext();
    Display* display = glXGetCurrentDisplay();
    if (!current || !display) return nullptr;
    int config_id = 0, screen = 0;
    // The new context is made from the same framebuffer configuration and screen as the current
    // one, so both have to be known first.
    if (glXQueryContext(display, current, GLX_FBCONFIG_ID, &config_id) != Success ||
        glXQueryContext(display, current, GLX_SCREEN, &screen) != Success) {
      return nullptr;
    }
    const int wanted[] = {GLX_FBCONFIG_ID, config_id, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
    if (!configs) return nullptr;
    // Copied out before XFree, which releases only the array; the configuration handle stays
    // usable. An empty result becomes null and is turned down below.
    const GLXFBConfig config = count > 0 ? configs[0] : nullptr;
    XFree(configs);
    // An extension entry point, so it is looked up at run time.
    const auto create_context_attribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!config || !create_context_attribs) return nullptr;
    // True asks for direct rendering; current is the context whose objects are shared.
    const GLXContext shared = create_context_attribs(display, config, current, True, kCoreContext);
    if (!shared) return nullptr;
    return std::make_unique<GlxSharedContext>(display, shared);
  }

 private:
  // Not closed here: the connection belongs to whoever opened it and has to outlive this object.
  Display* display_;
  GLXContext context_;
};

}  // namespace

// EGL is tried first, and GLX also gets its turn when an EGL context is current but sharing it
// failed. Null comes back only when both give nothing.
std::unique_ptr<GlSharedContext> GlSharedContext::share_current() {
  if (auto egl = EglSharedContext::share_current()) return egl;
  return GlxSharedContext::share_current();
}

}  // namespace rk::platform
