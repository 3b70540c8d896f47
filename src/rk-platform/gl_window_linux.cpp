#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fmt/format.h>

#include "gl_window.h"

namespace rk::platform {

struct GlWindow::State {
  bool video_started = false;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;

  ~State() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

namespace {

std::string sdl_failure(const char* call) { return fmt::format("{}: {}", call, SDL_GetError()); }

}  // namespace

GlWindow::GlWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
GlWindow::GlWindow(GlWindow&&) noexcept = default;
GlWindow& GlWindow::operator=(GlWindow&&) noexcept = default;
GlWindow::~GlWindow() = default;

std::expected<GlWindow, std::string> GlWindow::create(const GlWindowOptions& options) {
  auto state = std::make_unique<State>();
  // The video subsystem is reference counted by SDL: each window holds one reference.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(sdl_failure("SDL_Init(video)"));
  state->video_started = true;

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  state->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
  if (!state->window) return std::unexpected(sdl_failure("SDL_CreateWindow"));
  state->context = SDL_GL_CreateContext(state->window);
  if (!state->context) return std::unexpected(sdl_failure("SDL_GL_CreateContext(OpenGL 4.5 core)"));
  if (SDL_GL_MakeCurrent(state->window, state->context) != 0) {
    return std::unexpected(sdl_failure("SDL_GL_MakeCurrent"));
  }
  return GlWindow(std::move(state));
}

bool GlWindow::make_current() { return SDL_GL_MakeCurrent(state_->window, state_->context) == 0; }
void GlWindow::swap_buffers() { SDL_GL_SwapWindow(state_->window); }
void GlWindow::show() { SDL_ShowWindow(state_->window); }
bool GlWindow::set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }
std::uint32_t GlWindow::window_id() const { return SDL_GetWindowID(state_->window); }
SDL_Window* GlWindow::sdl_window() const { return state_->window; }

void GlWindow::pump_events() { SDL_PumpEvents(); }

std::pair<int, int> GlWindow::drawable_size() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(state_->window, &w, &h);
  return {w, h};
}

std::expected<WindowCapture, std::string> GlWindow::capture() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(state_->window, &info)) {
    return std::unexpected(sdl_failure("SDL_GetWindowWMInfo"));
  }
  if (info.subsystem != SDL_SYSWM_X11) return std::unexpected("capture: not an X11 window");
  Display* display = info.info.x11.display;
  const Window window = info.info.x11.window;
  XSync(display, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    return std::unexpected("XGetWindowAttributes failed");
  }
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes,
                            ZPixmap);
  if (!image) return std::unexpected("XGetImage failed");
  WindowCapture capture{attributes.width, attributes.height, {}};
  auto& rgba = capture.rgba;
  rgba.resize(static_cast<std::size_t>(attributes.width) * attributes.height * 4);
  auto channel = [&](unsigned long pixel, unsigned long mask) {
    return static_cast<std::uint8_t>((pixel & mask) >> __builtin_ctzl(mask));
  };
  std::size_t at = 0;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgba[at++] = channel(pixel, image->red_mask);
      rgba[at++] = channel(pixel, image->green_mask);
      rgba[at++] = channel(pixel, image->blue_mask);
      rgba[at++] = 255;
    }
  }
  XDestroyImage(image);
  return capture;
}

}  // namespace rk::platform
