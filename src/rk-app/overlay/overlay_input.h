#pragma once
// The main window's pointer input for the overlay's GUI: the shell feeds it the window's events
// as they come, and each pass hands the GUI what arrived since the last one. A press and its
// release that arrive between two passes reach the GUI in two passes, so no click is lost.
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
  void pointer_moved(double x, double y) { position_ = ImVec2(float(x), float(y)); }
  void pointer_left() { position_.reset(); }
  // 0 primary, 1 secondary, 2 middle.
  void button(int index, bool pressed);
  // In wheel lines, as the GUI counts them: dy positive away from the user, dx positive to the
  // left.
  void wheel(float dx, float dy);
  // Ctrl+C for the GUI: down in the next pass, up in the one after.
  void copy_chord() { copy_ = CopyChord::Press; }

  // Sets the GUI's pointer for this pass: the position in points, the buttons after at most one
  // change each, the wheel turned since the last pass. True when changes wait for the next pass.
  bool apply(ImGuiIO& io, float pixels_per_point);
  bool pending() const { return !changes_.empty() || copy_ != CopyChord::None; }

 private:
  struct Change {
    int button = 0;
    bool pressed = false;
  };
  std::optional<ImVec2> position_;
  std::array<bool, 3> down_{};
  std::deque<Change> changes_;
  float wheel_x_ = 0, wheel_y_ = 0;
  enum class CopyChord : std::uint8_t { None, Press, Release } copy_ = CopyChord::None;
};

}  // namespace rk::app
