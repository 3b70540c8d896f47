#include <GL/glx.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "desktop_scale_linux.h"
#include "gl_window.h"
#include "page_memory.h"
#include "sdl_video_linux.h"
#include "utf8_text.h"
#include "x11_capture_linux.h"

namespace rk::platform {

// The window is SDL's; its GL context is GLX's, made here on the window's own visual, so that the
// window exists (and can show a frame) before the GL driver is loaded. SDL would load the driver
// while making any GL window.
struct GlWindow::State {
  bool video_started = false;
  SDL_Window* window = nullptr;
  Display* display = nullptr;  // SDL's connection
  ::Window xwindow = 0;
  GLXContext context = nullptr;
  std::optional<std::uint32_t> owner;  // GlWindowOptions::owner
  std::chrono::steady_clock::time_point window_made_at;
  // Physical pixels per point; SDL's data of the window points here, for the event loop.
  float scale = 1.0f;

  ~State() {
    hand_keyboard_to_owner();
    if (context) {
      if (glXGetCurrentContext() == context) glXMakeCurrent(display, None, nullptr);
      glXDestroyContext(display, context);
    }
    if (window) SDL_DestroyWindow(window);
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Before this window hides or goes. The display server drops the focus of a window that
  // goes away (SDL gives a window shown without a window manager the focus with nowhere to
  // revert to), and no window manager may be there to pick the next one.
  void hand_keyboard_to_owner() const;
};

namespace {

std::string sdl_failure(const char* call) { return fmt::format("{}: {}", call, SDL_GetError()); }

// Catches the X errors of the GLX calls that make a context (a refused configuration or
// version), which Xlib's default handler would answer by ending the program. Main thread only,
// as every call of this file.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    caught() = false;
    previous_ = XSetErrorHandler(&XErrorTrap::on_error);
  }
  ~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  bool failed() {
    XSync(display_, False);
    return caught();
  }

 private:
  static bool& caught() {
    static thread_local bool flag = false;
    return flag;
  }
  static int on_error(Display*, XErrorEvent*) {
    caught() = true;
    return 0;
  }

  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// The double-buffered 8-bit RGB configuration whose visual is the window's.
GLXFBConfig config_for_visual(Display* display, int screen, VisualID visual) {
  const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                        GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
  GLXFBConfig chosen = nullptr;
  for (int i = 0; i < count && !chosen; ++i) {
    int id = 0;
    if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id) == Success &&
        VisualID(id) == visual) {
      chosen = configs[i];
    }
  }
  if (configs) XFree(configs);
  return chosen;
}

bool has_glx_extension(Display* display, int screen, const char* name) {
  const char* all = glXQueryExtensionsString(display, screen);
  if (!all) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(all, name); at; at = std::strstr(at + 1, name)) {
    const bool starts = at == all || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// Where an 8-bit channel sits in a pixel of the visual: the mask's lowest bit, or none when the
// mask is not eight bits in a row.
std::optional<int> channel_shift(unsigned long mask) {
  if (mask == 0) return std::nullopt;
  const int shift = std::countr_zero(mask);
  if ((mask >> shift) != 0xff) return std::nullopt;
  return shift;
}

// A pixel buffer for the display server: a huge-page block when it is large (its first touch is
// then a fraction of the page faults), the heap otherwise.
class FrameMemory {
 public:
  explicit FrameMemory(std::size_t bytes) : bytes_(bytes) {
    if (bytes_ >= kPageBlockMinBytes) block_ = allocate_page_block(bytes_);
    if (!block_) heap_.resize(bytes_);
  }
  ~FrameMemory() {
    if (block_) free_page_block(block_, bytes_);
  }
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;
  char* data() { return block_ ? static_cast<char*>(block_) : heap_.data(); }

 private:
  std::size_t bytes_;
  void* block_ = nullptr;
  std::vector<char> heap_;
};

// Raises the window and gives it the keyboard: SDL asks the window manager (which alone may
// raise a window it frames) and sets the server's focus itself. A window the server does not
// show yet refuses the focus; that refusal is caught, not fatal.
void raise_with_keyboard(Display* display, SDL_Window* window) {
  SDL_RaiseWindow(window);
  XErrorTrap trap(display);
  SDL_SetWindowInputFocus(window);
}

// The title as a window may carry it: valid UTF-8, up to its first NUL (SDL keeps a C string).
std::string title_text(const std::string& title) {
  std::string text = lossy_utf8(title);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Writes the window's title properties after SDL's own. SDL passes the title through Xlib's
// locale converters and writes _NET_WM_NAME only when they convert every character: in the C
// locale (the program sets none) a combining accent or a box-drawing character followed by
// another script fails there, and the previous title stayed on the window. The UTF-8 title is
// written here as the bytes it is; the legacy WM_NAME takes the converter's best, where a
// character it cannot hold becomes the converter's default.
void write_title(Display* display, ::Window window, const std::string& text) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, net_wm_name, utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  char* list[] = {const_cast<char*>(text.c_str())};
  XTextProperty legacy{};
  if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &legacy) >= Success) {
    XSetWMName(display, window, &legacy);
    XFree(legacy.value);
  }
  XFlush(display);
}

}  // namespace

void GlWindow::State::hand_keyboard_to_owner() const {
  if (!owner || !window) return;
  SDL_Window* to = SDL_GetWindowFromID(*owner);
  if (!to || to == window) return;
  const Uint32 flags = SDL_GetWindowFlags(to);
  if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_MINIMIZED)) return;
  // Only the keyboard this window holds: one the user gave another program stays there.
  ::Window focus = None;
  int revert_to = 0;
  XGetInputFocus(display, &focus, &revert_to);
  if (focus != xwindow) return;
  raise_with_keyboard(display, to);
}

GlWindow::GlWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
GlWindow::GlWindow(GlWindow&&) noexcept = default;
GlWindow& GlWindow::operator=(GlWindow&&) noexcept = default;
GlWindow::~GlWindow() = default;

std::expected<GlWindow, std::string> GlWindow::create(const GlWindowOptions& options) {
  auto window = open(options);
  if (!window) return window;
  if (auto context = window->create_context(); !context) return std::unexpected(context.error());
  return window;
}

std::expected<GlWindow, std::string> GlWindow::open(const GlWindowOptions& options) {
  auto state = std::make_unique<State>();
  // The video subsystem is reference counted by SDL: each window holds one reference.
  if (auto started = start_sdl_video(); !started) return std::unexpected(started.error());
  state->video_started = true;

  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  const int x = options.position ? options.position->first : int(SDL_WINDOWPOS_CENTERED);
  const int y = options.position ? options.position->second : int(SDL_WINDOWPOS_CENTERED);
  const std::string title = title_text(options.title);
  state->window = SDL_CreateWindow(title.c_str(), x, y, options.width, options.height, flags);
  if (!state->window) return std::unexpected(sdl_failure("SDL_CreateWindow"));
  state->window_made_at = std::chrono::steady_clock::now();
  state->owner = options.owner;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(state->window, &info)) {
    return std::unexpected(sdl_failure("SDL_GetWindowWMInfo"));
  }
  if (info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected("OpenGL windows need an X11 display (set SDL_VIDEODRIVER=x11)");
  }
  state->display = info.info.x11.display;
  state->xwindow = info.info.x11.window;
  write_title(state->display, state->xwindow, title);
  watch_desktop_scale(state->display);
  state->scale = read_desktop_scale(state->display);
  SDL_SetWindowData(state->window, kWindowScaleKey, &state->scale);
  if (options.in_points && state->scale != 1.0f) {
    // Hidden windows are placed by the window manager at this size when they are shown.
    SDL_SetWindowSize(state->window, int(std::lround(float(options.width) * state->scale)),
                      int(std::lround(float(options.height) * state->scale)));
    if (!options.position) {
      SDL_SetWindowPosition(state->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  }
  return GlWindow(std::move(state));
}

std::expected<void, std::string> GlWindow::create_context() {
  State& s = *state_;
  if (s.context) return {};
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(s.display, s.xwindow, &attributes)) {
    return std::unexpected("XGetWindowAttributes: the window is gone");
  }
  const int screen = XScreenNumberOfScreen(attributes.screen);
  const VisualID visual = XVisualIDFromVisual(attributes.visual);
  GLXFBConfig config = config_for_visual(s.display, screen, visual);
  if (!config) {
    return std::unexpected(fmt::format(
        "glXChooseFBConfig: no double-buffered RGB configuration for the window's visual 0x{:x}",
        visual));
  }
  const auto create_context_attribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!create_context_attribs || !has_glx_extension(s.display, screen, "GLX_ARB_create_context")) {
    return std::unexpected("glXCreateContextAttribsARB: not offered by the display's GLX");
  }
  const int version[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 5,
                         GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  {
    XErrorTrap trap(s.display);
    s.context = create_context_attribs(s.display, config, nullptr, True, version);
    if (trap.failed() && s.context) {
      glXDestroyContext(s.display, s.context);
      s.context = nullptr;
    }
  }
  if (!s.context) return std::unexpected("glXCreateContextAttribsARB(OpenGL 4.5 core): refused");
  if (!make_current()) return std::unexpected("glXMakeCurrent: the context was not made current");
  return {};
}

bool GlWindow::has_context() const { return state_->context != nullptr; }

bool GlWindow::show_frame(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
  State& s = *state_;
  const auto [inner_width, inner_height] = inner_size();
  if (width == 0 || height == 0 || width != inner_width || height != inner_height) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(s.display, s.xwindow, &attributes)) return false;
  const Visual* visual = attributes.visual;
  const auto red = channel_shift(visual->red_mask);
  const auto green = channel_shift(visual->green_mask);
  const auto blue = channel_shift(visual->blue_mask);
  if (!red || !green || !blue || (attributes.depth != 24 && attributes.depth != 32)) return false;
  XImage* image = XCreateImage(s.display, attributes.visual, attributes.depth, ZPixmap, 0, nullptr,
                               width, height, 32, 0);
  if (!image) return false;
  if (image->bits_per_pixel != 32) {
    XDestroyImage(image);
    return false;
  }
  // Pixels are written as native 32-bit words; Xlib converts them to the server's order.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  FrameMemory memory(std::size_t(image->bytes_per_line) * height);
  image->data = memory.data();
  // Any bits beside the three channels (the alpha of a 32-bit visual) are set: opaque.
  const std::uint32_t rest =
      ~std::uint32_t(visual->red_mask | visual->green_mask | visual->blue_mask);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* from = rgba + std::size_t(y) * width * 4;
    auto* to = reinterpret_cast<std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line);
    for (std::uint32_t x = 0; x < width; ++x, from += 4) {
      to[x] = (std::uint32_t(from[0]) << *red) | (std::uint32_t(from[1]) << *green) |
              (std::uint32_t(from[2]) << *blue) | rest;
    }
  }
  // Showing waits until the server has mapped the window: what is put now stays on screen.
  SDL_ShowWindow(s.window);
  GC gc = XCreateGC(s.display, s.xwindow, 0, nullptr);
  XPutImage(s.display, s.xwindow, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(s.display, gc);
  XFlush(s.display);
  image->data = nullptr;  // the memory is FrameMemory's
  XDestroyImage(image);
  return true;
}

std::chrono::steady_clock::time_point GlWindow::window_made_at() const {
  return state_->window_made_at;
}

bool GlWindow::make_current() {
  const State& s = *state_;
  return s.context && glXMakeCurrent(s.display, s.xwindow, s.context) == True;
}
void GlWindow::swap_buffers() {
  if (state_->context) glXSwapBuffers(state_->display, state_->xwindow);
}
void GlWindow::show() { SDL_ShowWindow(state_->window); }
void GlWindow::hide() {
  state_->hand_keyboard_to_owner();
  SDL_HideWindow(state_->window);
}
bool GlWindow::visible() const {
  return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_SHOWN) != 0;
}
void GlWindow::set_title(const std::string& title) {
  const std::string text = title_text(title);
  SDL_SetWindowTitle(state_->window, text.c_str());
  write_title(state_->display, state_->xwindow, text);
}
std::string GlWindow::title() const { return SDL_GetWindowTitle(state_->window); }
void GlWindow::raise() { raise_with_keyboard(state_->display, state_->window); }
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
void GlWindow::set_minimum_inner_size(std::uint32_t width, std::uint32_t height) {
  SDL_SetWindowMinimumSize(state_->window,
                           static_cast<int>(std::clamp<std::uint32_t>(width, 1u, 1u << 16)),
                           static_cast<int>(std::clamp<std::uint32_t>(height, 1u, 1u << 16)));
}

bool GlWindow::set_swap_interval(int interval) {
  const State& s = *state_;
  if (!s.context) return false;
  const int screen = DefaultScreen(s.display);
  if (has_glx_extension(s.display, screen, "GLX_EXT_swap_control")) {
    const auto set = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (set) {
      set(s.display, s.xwindow, interval);
      return true;
    }
  }
  if (has_glx_extension(s.display, screen, "GLX_MESA_swap_control")) {
    const auto set = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
    return set && set(unsigned(std::max(interval, 0))) == 0;
  }
  return false;
}
std::uint32_t GlWindow::window_id() const { return SDL_GetWindowID(state_->window); }
SDL_Window* GlWindow::sdl_window() const { return state_->window; }

void GlWindow::pump_events() { SDL_PumpEvents(); }

std::pair<std::uint32_t, std::uint32_t> GlWindow::outer_size() const {
  int w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowSizeInPixels(state_->window, &w, &h);
  if (SDL_GetWindowBordersSize(state_->window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
  return {std::uint32_t(std::max(0, w + left + right)),
          std::uint32_t(std::max(0, h + top + bottom))};
}

float GlWindow::scale_factor() const { return state_->scale; }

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
  SDL_GetWindowSizeInPixels(state_->window, &w, &h);
  return {w, h};
}

std::expected<WindowCapture, std::string> GlWindow::capture() const {
  return capture_x11_window(state_->display, state_->xwindow);
}

}  // namespace rk::platform
