#pragma once
// The benchmark's display server: an Xvfb of its own, the one connection the harness reads the
// screen and types through, and the top-level window the viewer under test opened.
//
//   XDisplay x = *XDisplay::start(1920, 1080);
//   auto window = x.find_viewer_window();   // none until the viewer maps one
//   x.grab(*window, frame); x.press(XK_space);
//
// One thread only. The server ends with the object.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rk::bench {

struct ViewerWindow {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// What the window shows: width x height pixels as 0x00RRGGBB words, rows from the top.
struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

class XDisplay {
 public:
  static std::expected<XDisplay, std::string> start(int width, int height);
  XDisplay(XDisplay&&) noexcept;
  XDisplay& operator=(XDisplay&&) noexcept;
  ~XDisplay();

  // ":N", for the DISPLAY of the programs started on it.
  const std::string& name() const;

  // The largest mapped top-level window, where one is; only the viewer runs on this server.
  std::optional<ViewerWindow> find_viewer_window();
  // What the screen shows over the window's area (through shared memory); false when the
  // window is gone or off the screen.
  bool grab(const ViewerWindow& window, Frame& frame);

  // Keyboard focus and the pointer onto the window, so that synthetic keys reach it.
  void focus(const ViewerWindow& window);
  // Synthetic key events (XTest) of a keysym, flushed at once.
  void key_down(unsigned long keysym);
  void key_up(unsigned long keysym);
  void press(unsigned long keysym);
  // The server's key repeat for held keys: the delay before the first repeat and the rate.
  void set_key_repeat(int delay_ms, int per_second);

 private:
  struct State;
  explicit XDisplay(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::bench
