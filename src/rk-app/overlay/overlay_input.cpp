#include "rk-app/overlay/overlay_input.h"

#include <cfloat>

namespace rk::app {

void OverlayInput::button(int index, bool pressed) {
  if (index < 0 || index >= int(down_.size())) return;
  changes_.push_back({index, pressed});
}

void OverlayInput::wheel(float dx, float dy) {
  wheel_x_ += dx;
  wheel_y_ += dy;
}

bool OverlayInput::apply(ImGuiIO& io, float pixels_per_point) {
  const float scale = pixels_per_point > 0 ? pixels_per_point : 1.0f;
  io.MousePos =
      position_ ? ImVec2(position_->x / scale, position_->y / scale) : ImVec2(-FLT_MAX, -FLT_MAX);
  // One change a button a pass: the GUI sees a press and its release in different frames.
  std::array<bool, 3> changed{};
  while (!changes_.empty() && !changed[std::size_t(changes_.front().button)]) {
    const Change c = changes_.front();
    changes_.pop_front();
    changed[std::size_t(c.button)] = true;
    down_[std::size_t(c.button)] = c.pressed;
  }
  for (std::size_t i = 0; i < down_.size(); ++i) io.MouseDown[i] = down_[i];
  io.MouseWheel = wheel_y_;
  io.MouseWheelH = wheel_x_;
  wheel_x_ = wheel_y_ = 0;
  // The GUI's key map is the identity: its key C is the index of C's state.
  const bool copy_down = copy_ == CopyChord::Press;
  if (copy_ != CopyChord::None) {
    io.KeyCtrl = copy_down;
    io.KeysDown[ImGuiKey_C] = copy_down;
    copy_ = copy_down ? CopyChord::Release : CopyChord::None;
  }
  return pending();
}

}  // namespace rk::app
