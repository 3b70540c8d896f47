#pragma once
// The immediate-mode GUI's input from a window: mouse, wheel, keys, text and focus of one SDL
// window fed into the GUI context that was current when the adapter was attached, and the mouse
// cursor shape the GUI asks for. Built on the SDL2 backend that ships with Dear ImGui.
//
// One adapter per window and GUI context; every call on the thread that runs that context's
// frames. Each call makes its context current for the duration and restores the previous one.
// The adapter must be released before its context and its window.

#include <expected>
#include <memory>
#include <string>

#include "gl_window.h"

union SDL_Event;
struct ImGuiContext;

namespace rk::platform {

class UiInputAdapter {
 public:
  // Attaches to the GUI context current on this thread.
  static std::expected<UiInputAdapter, std::string> attach(GlWindow& window);

  UiInputAdapter(UiInputAdapter&&) noexcept;
  UiInputAdapter& operator=(UiInputAdapter&&) noexcept;
  ~UiInputAdapter();

  // Feeds an event of this window into the GUI; true when the next frame shows something new.
  // Events of other windows are left alone (false).
  bool process_event(const SDL_Event& event);
  // Before the GUI frame begins: takes the mouse state and shows the cursor the last frame asked
  // for. Positions reach the GUI in points (window pixels / pixels_per_point); while the pointer
  // is over another window (and no button is held) the GUI has none. A key pressed and released
  // between two frames is seen down by the next frame and up by the one after it.
  void new_frame(float pixels_per_point);
  // True while a release waits for a later frame, or a button pressed before the last frame may
  // have been let go already: the caller draws another frame.
  bool has_held_input() const;

 private:
  struct State;
  explicit UiInputAdapter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
