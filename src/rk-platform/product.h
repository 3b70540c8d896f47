#pragma once
// The product's name as people read it: in file headers, console lines, message-box captions
// and the command line's version text.

#include <string_view>

namespace rk::platform {

inline constexpr std::string_view kProductName = "Lumora Viewer";

}  // namespace rk::platform
