#pragma once
// The settings rows' pieces: the label column (optional image, label, hint), the single-line
// text field and the progress bar.

#include <span>
#include <string>

#include "rk-ui/palette.h"
#include "rk-ui/response.h"
#include "rk-ui/texture_registry.h"

namespace rk::ui {

// The label column of a settings row, as one group: a row of the minimum interactive height
// (32) with the image (20 points high, its width by its aspect; 20 when it has no height) and a
// 16-point gap, the label in `text` at the body size centred in it, and the hint 2 points closer
// than the item spacing below, at 12.5 points in text_weak.
void row_label(const Palette& palette, const UiTexture* image, std::string_view label,
               const char* hint = nullptr);

// A single-line text edit bound to `text`, showing `hint` while it is empty, with 8 points of
// inner margin. Set a width or password masking, then show it. Bound to a fixed buffer instead
// (NUL-terminated text), it edits that buffer in place and never reallocates it: for passwords.
class TextField {
 public:
  TextField(std::string& text, std::string hint) : text_(&text), hint_(std::move(hint)) {}
  TextField(std::span<char> fixed_buffer, std::string hint)
      : fixed_(fixed_buffer), hint_(std::move(hint)) {}
  TextField& width(float points) {
    width_ = points;
    return *this;
  }
  TextField& password(bool masked = true) {
    password_ = masked;
    return *this;
  }
  // `id` names the field within the window; changed is set when the text changed.
  Response show(const Palette& palette, const char* id);

 private:
  std::string* text_ = nullptr;
  std::span<char> fixed_;
  std::string hint_;
  float width_ = 0;  // 0: the style's text edit width
  bool password_ = false;
};

inline TextField text_field(std::string& text, std::string hint) {
  return TextField(text, std::move(hint));
}

// All the available width x 12 points: the track in `control` with a 1-point wash outline, the
// part up to `fraction` (clamped to 0..1) in the accent, at least 12 wide so a small fraction
// still shows a round cap. Reacts to hovering only.
Response progress_bar(const Palette& palette, float fraction);

}  // namespace rk::ui
