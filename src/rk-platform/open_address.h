#pragma once
// Opens a web address in the desktop's web browser (SDL_OpenURL: xdg-open beneath). Only
// https addresses are opened; others are refused. Main thread.

#include <string_view>

namespace rk::platform {

// True when the desktop was asked to open it.
bool open_web_address(std::string_view address);

}  // namespace rk::platform
