#pragma once
// Widgets the toolkit lacks, in the kit's look: a spinner, a hyperlink, a slider whose rail is
// filled up to its handle with its value box beside it, hover tooltips that show on disabled
// items too, and a disabled scope that fades in premultiplied form.

#include <optional>

#include "rk-ui/palette.h"
#include "rk-ui/response.h"
#include "rk-ui/ui_context.h"

namespace rk::ui {

// A turning arc in the text colour, `size` points square (0: the minimum interactive height);
// asks for frames while shown.
Response spinner(const Palette& palette, float size = 0);

// The text in the hyperlink colour, underlined while hovered, with the pointing-hand cursor;
// clicked by the pointer or by Enter while focused. Opening the address is the caller's.
Response hyperlink(const Palette& palette, const char* text);

// A slider over [min, max] (the style's slider width; an 8-point rail filled with the selection
// colour up to the handle), then a box showing the value by `format` that can be dragged or
// typed into (`box_width` points wide). Arrow keys move a focused slider by a hundredth of the
// range. `id` names it.
Response filled_slider(const Palette& palette, const char* id, float& value, float min, float max,
                       const char* format = "%.2f", float box_width = 72.0f);

// A tooltip for the last item while it is hovered, disabled or not, wrapped at the style's
// tooltip width.
void hover_tooltip(const char* text);

// While open with `disabled` true, the widgets drawn take no input and are faded to 0.6.
class DisabledScope {
 public:
  explicit DisabledScope(bool disabled);
  ~DisabledScope();
  DisabledScope(const DisabledScope&) = delete;
  DisabledScope& operator=(const DisabledScope&) = delete;

 private:
  bool disabled_;
  std::optional<OpacityScope> fade_;
};

}  // namespace rk::ui
