#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <fmt/format.h>

#include <algorithm>

#include "gl_window.h"
#include "sdl_video_linux.h"
#include "x11_capture_linux.h"

namespace rk::platform {

struct GlWindow::State {
  bool video_started = false;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::chrono::steady_clock::time_point window_made_at;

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
  if (auto started = start_sdl_video(); !started) return std::unexpected(started.error());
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
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  const int x = options.position ? options.position->first : int(SDL_WINDOWPOS_CENTERED);
  const int y = options.position ? options.position->second : int(SDL_WINDOWPOS_CENTERED);
  state->window =
      SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height, flags);
  if (!state->window) return std::unexpected(sdl_failure("SDL_CreateWindow"));
  state->window_made_at = std::chrono::steady_clock::now();
  state->context = SDL_GL_CreateContext(state->window);
  if (!state->context) return std::unexpected(sdl_failure("SDL_GL_CreateContext(OpenGL 4.5 core)"));
  if (SDL_GL_MakeCurrent(state->window, state->context) != 0) {
    return std::unexpected(sdl_failure("SDL_GL_MakeCurrent"));
  }
  return GlWindow(std::move(state));
}

std::chrono::steady_clock::time_point GlWindow::window_made_at() const {
  return state_->window_made_at;
}

bool GlWindow::make_current() { return SDL_GL_MakeCurrent(state_->window, state_->context) == 0; }
void GlWindow::swap_buffers() { SDL_GL_SwapWindow(state_->window); }
void GlWindow::show() { SDL_ShowWindow(state_->window); }
void GlWindow::hide() { SDL_HideWindow(state_->window); }
bool GlWindow::visible() const {
  return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_SHOWN) != 0;
}
void GlWindow::set_title(const std::string& title) {
  SDL_SetWindowTitle(state_->window, title.c_str());
}
std::string GlWindow::title() const { return SDL_GetWindowTitle(state_->window); }
void GlWindow::raise() { SDL_RaiseWindow(state_->window); }
bool GlWindow::minimized() const {
  return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_MINIMIZED) != 0;
}
void GlWindow::restore() { SDL_RestoreWindow(state_->window); }
void GlWindow::set_decorated(bool decorated) {
  SDL_SetWindowBordered(state_->window, decorated ? SDL_TRUE : SDL_FALSE);
}

std::optional<std::pair<std::int32_t, std::int32_t>> GlWindow::outer_position() const {
  int x = 0, y = 0, top = 0, left = 0;
  SDL_GetWindowPosition(state_->window, &x, &y);
  // SDL places the inner area; without a window manager's frame the borders are 0.
  if (SDL_GetWindowBordersSize(state_->window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  return std::pair{x - left, y - top};
}

void GlWindow::set_outer_position(std::int32_t x, std::int32_t y) {
  int top = 0, left = 0;
  if (SDL_GetWindowBordersSize(state_->window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  SDL_SetWindowPosition(state_->window, x + left, y + top);
}

std::pair<std::uint32_t, std::uint32_t> GlWindow::inner_size() const {
  const auto [w, h] = drawable_size();
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

void GlWindow::request_inner_size(std::uint32_t width, std::uint32_t height) {
  SDL_SetWindowSize(state_->window, static_cast<int>(std::min<std::uint32_t>(width, 1u << 16)),
                    static_cast<int>(std::min<std::uint32_t>(height, 1u << 16)));
}
bool GlWindow::set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }
std::uint32_t GlWindow::window_id() const { return SDL_GetWindowID(state_->window); }
SDL_Window* GlWindow::sdl_window() const { return state_->window; }

void GlWindow::pump_events() { SDL_PumpEvents(); }

std::pair<std::uint32_t, std::uint32_t> GlWindow::outer_size() const {
  int w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowSize(state_->window, &w, &h);
  if (SDL_GetWindowBordersSize(state_->window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
  const float scale = scale_factor();
  return {std::uint32_t(std::max(0.0f, float(w) * scale + float(left + right))),
          std::uint32_t(std::max(0.0f, float(h) * scale + float(top + bottom)))};
}

float GlWindow::scale_factor() const {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(state_->window, &w, &h);
  SDL_GL_GetDrawableSize(state_->window, &dw, &dh);
  return w > 0 && dw > 0 ? float(dw) / float(w) : 1.0f;
}

void GlWindow::set_icon(std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint8_t>& rgba) {
  if (width == 0 || height == 0 || rgba.size() < std::size_t(width) * height * 4) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(rgba.data()), int(width), int(height), 32, int(width * 4),
      SDL_PIXELFORMAT_RGBA32);  // bytes R, G, B, A in memory
  if (!surface) return;
  SDL_SetWindowIcon(state_->window, surface);
  SDL_FreeSurface(surface);
}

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
  return capture_x11_window(info.info.x11.display, info.info.x11.window);
}

}  // namespace rk::platform
