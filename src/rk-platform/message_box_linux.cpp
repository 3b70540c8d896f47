#include <SDL2/SDL_messagebox.h>

#include <string>

#include "message_box.h"
#include "product.h"
#include "utf8_text.h"

namespace rk::platform {

bool show_error_box(std::string_view text) {
  const std::string caption(kProductName);
  const std::string message = lossy_utf8(text);
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(), message.c_str(),
                                  nullptr) == 0;
}

}  // namespace rk::platform
