#pragma once
// A window with an OpenGL 4.5 core context (SDL2 on X11).

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace rk::platform {

struct GlWindowOptions {
  std::string title;
  int width = 800;
  int height = 600;
  bool hidden = false;     // created hidden, shown later with show()
  bool resizable = true;
};

// RGBA8 pixels, rows from the top, alpha 255.
struct WindowCapture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

class GlWindow {
 public:
  // Opens the window, creates its context and makes it current on the calling thread.
  static std::expected<GlWindow, std::string> create(const GlWindowOptions& options);

  GlWindow(GlWindow&&) noexcept;
  GlWindow& operator=(GlWindow&&) noexcept;
  ~GlWindow();

  bool make_current();
  void swap_buffers();
  void show();
  // Swap interval: 1 waits for vertical blank (FIFO), 0 presents at once.
  bool set_swap_interval(int interval);

  std::uint32_t window_id() const;
  // The size of the drawable in pixels.
  std::pair<int, int> drawable_size() const;
  SDL_Window* sdl_window() const;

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
