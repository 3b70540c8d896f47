/*
 * Answers questions about monitors by asking SDL afresh at each call, taking display index 0 as
 * the primary one and turning SDL's failure codes into empty results.
 */
#include <SDL2/SDL.h>

#include "displays.h"

namespace rk::platform {

namespace {

std::optional<DisplayRect> bounds_of(int index) {
  SDL_Rect rect;
  if (SDL_GetDisplayBounds(index, &rect) != 0) return std::nullopt;
  return DisplayRect{rect.x, rect.y, static_cast<std::uint32_t>(std::max(rect.w, 0)),
                     static_cast<std::uint32_t>(std::max(rect.h, 0))};
}

}  // namespace

std::vector<DisplayRect> display_rects() {
  std::vector<DisplayRect> rects;
  // A negative count, SDL's error answer, skips the loop and gives an empty list.
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    // An unreadable monitor is left out, so positions here may differ from SDL's indices.
    if (auto rect = bounds_of(i)) rects.push_back(*rect);
  }
  return rects;
}

std::optional<int> primary_refresh_rate() {
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return std::nullopt;
  return mode.refresh_rate;
}

std::optional<DisplayRect> display_rect_of(const GlWindow& window) {
  const int index = SDL_GetWindowDisplayIndex(window.sdl_window());
  if (index < 0) return std::nullopt;
  return bounds_of(index);
}

}  // namespace rk::platform
