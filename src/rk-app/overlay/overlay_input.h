#pragma once
// The main window's pointer input for the overlay's GUI: the shell feeds it the window's events
// as they come, and each GUI pass takes the next of them. The toolkit keeps a pointer position
// and button states, not events, so every event reaches it in a pass of its own, in the order
// they came: a move and the click after it act each at its own place, a press and the move right
// after it stay a press and a drag, and a press and its release are never seen as one. Moves
// with nothing between them are one event, at the last place.
//
//   state.input.pointer_moved(x, y);          // shell, per event (physical pixels)
//   state.input.wheel(0, 1);                  // shell, a wheel turned over the overlay
//   state.input.apply(ImGui::GetIO(), ppp);   // the pass, before its GUI frame
//
// Main thread only.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace rk::app {

// A touchpad's pixel deltas as wheel lines: about what one line scrolls the GUI's lists.
inline constexpr float kPixelsPerWheelLine = 65.0f;

class OverlayInput {
 public:
  void pointer_moved(double x, double y);
  void pointer_left();
  // 0 primary, 1 secondary, 2 middle.
  void button(int index, bool pressed);
  // In wheel lines, as the GUI counts them: dy positive away from the user, dx positive to the
  // left.
  void wheel(float dx, float dy);
  // Ctrl+C for the GUI: down in one pass, up in the next.
  void copy_chord();

  // Sets the GUI's input for this pass: takes the next event waiting, if any, and gives the GUI
  // the pointer (in points) and the buttons as they stand after it, and its wheel turn. True
  // when more events wait for the next pass.
  bool apply(ImGuiIO& io, float pixels_per_point);
  bool pending() const { return !events_.empty(); }
  // Whether a press of the button still waits to reach the GUI (behind a move that came with
  // it): what the shell did for the press at once, the GUI sees only in a later pass.
  bool press_waiting(int index) const;

 private:
  enum class Kind : std::uint8_t { Move, Leave, Button, Wheel, CopyDown, CopyUp };
  struct Event {
    Kind kind = Kind::Move;
    ImVec2 at;  // Move: the position; Wheel: the turn (x, y)
    int button = 0;
    bool pressed = false;
  };
  std::optional<ImVec2> position_;
  std::array<bool, 3> down_{};
  std::deque<Event> events_;
};

}  // namespace rk::app
