/*
 * Keeps a dialog's copy of the current toast as a texture and paints it over the dialog.
 * follow_toast runs first and rebuilds the pill only when its source differs, so a fade changes
 * just the alpha; draw_dialog_toast then places the stored picture using the scale it was made
 * for.
 */
#include "rk-app/dialogs/dialog_toast.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "rk-app-core/engine/app_core.h"
#include "rk-ui/colour.h"

namespace rk::app {

bool follow_toast(DialogToast& shown, const Toast* toast, const rk::hud::HudFonts* fonts,
                  rk::ui::TextureRegistry& textures, float pixels_per_point, std::uint32_t width,
                  std::uint32_t height) {
  // Read before the picture can be replaced, so that a pill that disappears still asks for a
  // frame.
  const bool had_picture = bool(shown.picture);
  if (!toast || !fonts) {
    shown = {};
    return had_picture;
  }
  bool changed = false;
  DialogToast::Source source{toast->shown_at,  toast->text, toast->icon,
                             pixels_per_point, width,       height};
  if (shown.source != source) {
    const std::uint32_t max_width = toast_max_width(Viewport{width, height}, pixels_per_point);
    auto pill = draw_toast_pill(*fonts, toast->text, toast->icon,
                                kDialogToastScale * pixels_per_point, max_width);
    // Emptied first, so a toast that yields no pill does not leave the old one showing.
    shown.picture = {};
    if (pill) {
      const std::uint32_t w = pill->pixels.width, h = pill->pixels.height;
      std::vector<std::uint8_t> pixels = std::move(pill->pixels.pixels);
      rk::ui::premultiply_pixels(pixels);
      // Drawn texel for pixel: no filtering is wanted.
      shown.picture =
          textures.add("dialog-toast", w, h, std::move(pixels), {.linear_filter = false});
    }
    // Stored even without a pill, so the same toast is not drawn again on every call.
    shown.source = std::move(source);
    shown.pixels_per_point = pixels_per_point;
    changed = true;
  }
  const float alpha = std::clamp(toast->alpha, 0.0f, 1.0f);
  if (alpha != shown.alpha) {
    shown.alpha = alpha;
    changed = true;
  }
  // A change with no picture before or after it is invisible and asks for no frame.
  return changed && (had_picture || shown.picture);
}

void draw_dialog_toast(const DialogToast& shown, float body_bottom) {
  if (!shown.picture || shown.alpha <= 0.0f) return;
  const float ppp = shown.pixels_per_point;
  const float w = float(shown.picture.width()), h = float(shown.picture.height());
  // On whole pixels, each texel on one pixel of the window.
  const float window_width = std::round(ImGui::GetIO().DisplaySize.x * ppp);
  // Floored to a whole pixel: a 301 pixel pill in a 560 pixel window starts at 129, not 129.5.
  const float left = std::floor((window_width - w) / 2);
  const float top = std::round((body_bottom - kDialogToastMargin) * ppp) - h;
  // The tint fades the premultiplied pill as the main window's layer fades: in linear light.
  const ImU32 tint = rk::ui::linear_multiply(rk::ui::kWhite, shown.alpha).packed();
  ImGui::GetForegroundDrawList()->AddImage(shown.picture.id(), ImVec2(left / ppp, top / ppp),
                                           ImVec2((left + w) / ppp, (top + h) / ppp), ImVec2(0, 0),
                                           ImVec2(1, 1), tint);
}

}  // namespace rk::app
