#pragma once

#include <expected>
#include <string>

namespace rk::platform {

// Starts SDL's video subsystem (reference counted: pair each success with
// SDL_QuitSubSystem(SDL_INIT_VIDEO)). Only drivers that put a window on the user's screen
// are tried: when the display server cannot be reached, SDL would otherwise fall back to its
// off-screen driver and the program would draw into a window nobody can see.
// SDL_VIDEODRIVER in the environment still decides when it is set.
std::expected<void, std::string> start_sdl_video();

}  // namespace rk::platform
