#include "sdl_video_linux.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

namespace rk::platform {

std::expected<void, std::string> start_sdl_video() {
  // A hint at default priority yields to the environment variable of the same name.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return std::unexpected(fmt::format("SDL_Init(video): {}", SDL_GetError()));
  }
  return {};
}

}  // namespace rk::platform
