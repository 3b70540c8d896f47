#include "rk-app/overlay/overlay_input.h"

#include <algorithm>
#include <cfloat>

namespace rk::app {

void OverlayInput::pointer_moved(double x, double y) {
  const ImVec2 at{float(x), float(y)};
  // Moves with nothing between them need one pass, at the last place: a fast sweep would
  // otherwise queue more passes than a frame runs, and the overlay would trail the pointer.
  if (!events_.empty() && events_.back().kind == Kind::Move) {
    events_.back().at = at;
    return;
  }
  events_.push_back({.kind = Kind::Move, .at = at});
}

void OverlayInput::pointer_left() { events_.push_back({.kind = Kind::Leave}); }

void OverlayInput::button(int index, bool pressed) {
  if (index < 0 || index >= int(down_.size())) return;
  events_.push_back({.kind = Kind::Button, .button = index, .pressed = pressed});
}

void OverlayInput::wheel(float dx, float dy) {
  events_.push_back({.kind = Kind::Wheel, .at = ImVec2(dx, dy)});
}

void OverlayInput::copy_chord() {
  events_.push_back({.kind = Kind::CopyDown});
  events_.push_back({.kind = Kind::CopyUp});
}

bool OverlayInput::press_waiting(int index) const {
  return std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
    return e.kind == Kind::Button && e.button == index && e.pressed;
  });
}

bool OverlayInput::apply(ImGuiIO& io, float pixels_per_point) {
  io.MouseWheel = 0;
  io.MouseWheelH = 0;
  if (!events_.empty()) {
    const Event e = events_.front();
    events_.pop_front();
    switch (e.kind) {
      case Kind::Move:
        position_ = e.at;
        break;
      case Kind::Leave:
        position_.reset();
        break;
      case Kind::Button:
        down_[std::size_t(e.button)] = e.pressed;
        break;
      case Kind::Wheel:
        io.MouseWheelH = e.at.x;
        io.MouseWheel = e.at.y;
        break;
      case Kind::CopyDown:
      case Kind::CopyUp:
        // The GUI's key map is the identity: its key C is the index of C's state.
        io.KeyCtrl = e.kind == Kind::CopyDown;
        io.KeysDown[ImGuiKey_C] = e.kind == Kind::CopyDown;
        break;
    }
  }
  const float scale = pixels_per_point > 0 ? pixels_per_point : 1.0f;
  io.MousePos =
      position_ ? ImVec2(position_->x / scale, position_->y / scale) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (std::size_t i = 0; i < down_.size(); ++i) io.MouseDown[i] = down_[i];
  return pending();
}

}  // namespace rk::app
