#pragma once
// A window with an OpenGL 4.5 core context: an SDL2 window on X11 with a GLX context of its own.
//
// create() makes both at once. A window that should show something before the GL driver has
// started (the launch's first picture) is made in two steps instead: open() makes the window
// (a few milliseconds), show_frame() puts a CPU-drawn frame on it, and create_context() then
// loads the driver and makes the context current (a few hundred milliseconds on a software
// rasteriser). All calls come from the thread that started SDL's video.
//
// A window made with an owner hands the keyboard back to it when it hides or closes holding
// the keyboard: a dialog closing over the main window never leaves the keys going nowhere.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;

namespace rk::platform {

struct GlWindowOptions {
  std::string title;
  // The inner size: physical pixels, or points when in_points is set.
  int width = 800;
  int height = 600;
  // The size is in points: the window is made scale_factor() times as large (a dialog laid out
  // in points).
  bool in_points = false;
  bool hidden = false;  // created hidden, shown later with show()
  bool resizable = true;
  // The outer corner in physical pixels; none lets the system place the window (centred).
  std::optional<std::pair<std::int32_t, std::int32_t>> position = std::nullopt;
  bool decorated = true;  // title bar and frame
  // The window this one stands over (a dialog's main window), by window_id(): when this one
  // hides or closes while it holds the keyboard, the owner gets the keyboard back, as long as
  // the owner is still shown.
  std::optional<std::uint32_t> owner = std::nullopt;
};

// RGBA8 pixels, rows from the top, alpha 255.
struct WindowCapture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba{};
};

class GlWindow {
 public:
  // Opens the window, creates its context and makes it current on the calling thread.
  static std::expected<GlWindow, std::string> create(const GlWindowOptions& options);
  // Opens the window without its GL context: only show_frame and the window's own calls may be
  // used until create_context succeeds.
  static std::expected<GlWindow, std::string> open(const GlWindowOptions& options);
  // Creates the window's OpenGL 4.5 core context and makes it current on the calling thread.
  std::expected<void, std::string> create_context();
  bool has_context() const;
  // Shows the window with width x height RGBA8 pixels (rows from the top, alpha ignored) as its
  // content, drawn without the GPU; false when the size is not the window's or the display's
  // pixel format is not one this writes (the window is then left as it was). A later swap
  // replaces the frame.
  bool show_frame(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba);
  // When the window itself was made, before its context (the launch timeline splits the two).
  std::chrono::steady_clock::time_point window_made_at() const;

  GlWindow(GlWindow&&) noexcept;
  GlWindow& operator=(GlWindow&&) noexcept;
  ~GlWindow();

  bool make_current();
  void swap_buffers();
  void show();
  // Hides the window; the keyboard it held goes to its owner.
  void hide();
  bool visible() const;
  // The title as the desktop shows it, whatever it holds: bytes that are not UTF-8 become U+FFFD
  // (as does the title of GlWindowOptions); text after a NUL is left out.
  void set_title(const std::string& title);
  std::string title() const;
  // Raises the window and gives it the keyboard focus: asked of the window manager when there
  // is one, set on the display server itself all the same (a bare X session has no one to ask).
  void raise();
  bool minimized() const;
  void restore();
  void set_decorated(bool decorated);

  // Geometry in physical pixels: the outer corner (frame included; none when the system does not
  // say) and the inner area's size. Requests take effect when the system applies them; a
  // resized or moved event follows.
  std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const;
  void set_outer_position(std::int32_t x, std::int32_t y);
  std::pair<std::uint32_t, std::uint32_t> inner_size() const;
  void request_inner_size(std::uint32_t width, std::uint32_t height);
  // The least inner size the user may resize the window to (told to the window manager too).
  void set_minimum_inner_size(std::uint32_t width, std::uint32_t height);
  // Swap interval: 1 waits for vertical blank (FIFO), 0 presents at once.
  bool set_swap_interval(int interval);

  std::uint32_t window_id() const;
  // The size of the drawable in pixels.
  std::pair<int, int> drawable_size() const;
  SDL_Window* sdl_window() const;

  // The outer size (frame included), physical pixels.
  std::pair<std::uint32_t, std::uint32_t> outer_size() const;
  // Physical pixels per point: the desktop's scale (desktop_scale.h), read when the window
  // opened. The event loop updates it when the desktop changes its scale, just before it
  // delivers the window's ScaleChanged event.
  float scale_factor() const;
  // The window's icon: width x height straight-alpha RGBA8 pixels, rows from the top.
  void set_icon(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

  // What the display server shows of the window now; for tests and screenshots of real windows.
  std::expected<WindowCapture, std::string> capture() const;
  // Takes in the display server's pending events (mapping, exposure), for code that runs a
  // window without an event loop: tests and screenshots.
  static void pump_events();

 private:
  struct State;
  explicit GlWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
