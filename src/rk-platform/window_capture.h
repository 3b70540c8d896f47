#pragma once
// The windows a display server shows, seen from outside the program that owns them: listed with
// their titles and owning processes, and read back as pixels. For tests that drive the real
// executable and for taking screenshots of it. X11 beneath.
//
//   auto client = DisplayClient::connect("");       // the display of $DISPLAY
//   for (const auto& w : client->windows()) ...     // w.title, w.pid
//   auto picture = client->capture(w.id);           // RGBA8 rows from the top
//   auto icon = client->icon(w.id);                 // the icon it gives the desktop
//   client->ask_to_close(w.id);                     // as a window manager's close button
//   client->input_focus();                          // the window the keyboard types into
//
// One client per thread; each holds its own connection to the server.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl_window.h"

namespace rk::platform {

struct DisplayWindow {
  std::uint64_t id = 0;
  std::string title;                // the UTF-8 title, else the legacy name, else empty
  std::optional<std::int64_t> pid;  // the owning process, when the window says
  bool viewable = false;            // mapped, and every ancestor too
  std::int32_t x = 0;               // inner area on the screen, physical pixels
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class DisplayClient {
 public:
  // `display_name` empty: the display of $DISPLAY.
  static std::expected<DisplayClient, std::string> connect(const std::string& display_name);

  DisplayClient(DisplayClient&&) noexcept;
  DisplayClient& operator=(DisplayClient&&) noexcept;
  ~DisplayClient();

  // The windows that carry a title or a process id, in stacking order, children of the frames a
  // window manager adds included.
  std::vector<DisplayWindow> windows() const;
  std::optional<DisplayWindow> window(std::uint64_t id) const;
  std::expected<WindowCapture, std::string> capture(std::uint64_t id) const;
  // The part of the rectangle at (x, y) of the window's inner area that lies inside it: a few
  // pixels read back much faster than the whole window.
  std::expected<WindowCapture, std::string> capture(std::uint64_t id, std::int32_t x,
                                                    std::int32_t y, std::uint32_t width,
                                                    std::uint32_t height) const;
  // The largest picture of the window's icon as it announces it (_NET_WM_ICON), straight-alpha
  // RGBA8 rows from the top; none when it has no icon.
  std::optional<WindowCapture> icon(std::uint64_t id) const;
  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW); false
  // when the request could not be sent.
  bool ask_to_close(std::uint64_t id) const;
  // The window that holds the keyboard's input focus; none when no window does (the focus was
  // lost with the window that held it) or when it follows the pointer.
  std::optional<std::uint64_t> input_focus() const;

 private:
  struct State;
  explicit DisplayClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
