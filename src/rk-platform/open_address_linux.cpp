#include <SDL2/SDL.h>

#include <string>

#include "open_address.h"

namespace rk::platform {

bool open_web_address(std::string_view address) {
  if (!address.starts_with("https://")) return false;
  const std::string text(address);
  return SDL_OpenURL(text.c_str()) == 0;
}

}  // namespace rk::platform
