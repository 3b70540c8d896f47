#pragma once
// The window event loop: the main thread sleeps until a window has something to say, an instant
// has come, or another thread wakes it; then every waiting event is handed over, in order, in a
// portable vocabulary, each window event with the id of its window (GlWindow::window_id).
//
//   auto loop = EventLoop::create(on_display_lost);
//   WakeHandle wake = loop->wake_handle();  // any thread: wake.wake()
//   loop->wait(deadline, [&](LoopEvent& event) { ... });
//
// Threads: create, wait and request_redraw on the main thread only (the thread that owns the
// windows). WakeHandle::wake may be called from any thread; once the loop is gone it does nothing.
//
// A broken connection to the display server cannot be recovered from: the loop calls the
// display-lost handler with the reason and ends the process with the exit code it answers,
// without running any further code of the program. SDL2 on X11 beneath.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "physical_key.h"

union SDL_Event;

namespace rk::platform {

namespace window_event {
struct Resized {
  std::uint32_t width = 0;  // physical pixels of the inner area; 0 x 0 when minimised
  std::uint32_t height = 0;
};
struct Moved {
  std::int32_t x = 0;  // outer position, physical pixels
  std::int32_t y = 0;
};
struct CloseRequested {};
struct DroppedFile {
  std::filesystem::path path;
};
struct Focused {
  bool focused = false;
};
struct Key {
  PhysicalKey key = PhysicalKey::Unidentified;
  bool pressed = false;
  bool repeat = false;  // the system's auto-repeat of a held key
};
// Sent before a key event whenever the modifier state differs from the last one sent.
struct ModifiersChanged {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool cmd = false;  // the Super (Windows, Command) key
};
struct CursorMoved {
  double x = 0;  // physical pixels from the inner area's top-left corner
  double y = 0;
};
struct CursorLeft {};
struct Wheel {
  bool pixels = false;  // deltas in pixels (touchpads) rather than lines (wheels)
  float dx = 0;         // positive: to the right
  float dy = 0;         // positive: away from the user
};
enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
struct Button {
  MouseButton button = MouseButton::Left;
  bool pressed = false;
  std::uint8_t clicks = 1;  // 2 for the second press of a double click
};
// Two fingers on a touch surface moved apart or together: the scale change since the last one,
// 0.1 for 10 % further apart, -0.1 for 10 % closer.
struct Pinch {
  double delta = 0;
};
// The window's content was lost or a redraw was asked for: draw it again.
struct RedrawRequested {};
// The desktop changed its scale (desktop_scale.h); the window's GlWindow::scale_factor answers
// the new one already. width x height is the inner size (physical pixels) that keeps the
// window's size in points, for a window laid out in points; nothing resizes it by itself.
struct ScaleChanged {
  float scale = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Text typed into the window (UTF-8), after the key events that made it.
struct TextInput {
  std::string text;
};
}  // namespace window_event

using WindowEventKind =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::DroppedFile, window_event::Focused, window_event::Key,
                 window_event::ModifiersChanged, window_event::CursorMoved,
                 window_event::CursorLeft, window_event::Wheel, window_event::Button,
                 window_event::Pinch, window_event::RedrawRequested, window_event::TextInput,
                 window_event::ScaleChanged>;

struct WindowEvent {
  std::uint32_t window_id = 0;
  WindowEventKind kind;
  // The window layer's own event, for a GUI input adapter of the window (UiInputAdapter); valid
  // only while the event is being delivered. Null for events made by the loop itself (redraw
  // requests) and for dropped files.
  const SDL_Event* native = nullptr;
};

// Another thread woke the loop; the event carries nothing.
struct WakeUp {};
// The system asked the program to end (an interrupt or terminate signal).
struct QuitRequested {};

using LoopEvent = std::variant<WakeUp, QuitRequested, WindowEvent>;

// Wakes the loop from any thread. Copies share the loop; a wake after the loop is gone is ignored.
class WakeHandle {
 public:
  void wake() const;

 private:
  friend class EventLoop;
  struct Target;
  std::shared_ptr<Target> target_;
};

// Called on the thread that found the connection broken, with the reason; answers the process's
// exit code.
using DisplayLostHandler = int (*)(const std::string& reason);

// Starts the window layer's event subsystem ahead of the loop. Its first start connects the
// layer to the session bus, and without a bus address the bus library forks a helper to start
// one: a fork beside running threads can hang the child in a sanitizer build's allocator, so the
// program calls this while it has no other thread. The loop made later finds it started. Does
// nothing after the first call.
void start_event_layer();

class EventLoop {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // Connects to the display server. The error text names the failed call.
  static std::expected<EventLoop, std::string> create(DisplayLostHandler on_display_lost);

  EventLoop(EventLoop&&) noexcept;
  EventLoop& operator=(EventLoop&&) noexcept;
  ~EventLoop();

  // Sleeps until an event arrives or the deadline has come (none: no limit), then delivers every
  // event waiting at that moment. Returns at once, delivering what waits, when the deadline has
  // passed already.
  void wait(std::optional<Instant> deadline, const std::function<void(LoopEvent&)>& deliver);

  // A RedrawRequested for the window at the next wait; requests made before it is delivered
  // count once.
  void request_redraw(std::uint32_t window_id);

  WakeHandle wake_handle() const;

 private:
  struct State;
  explicit EventLoop(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
