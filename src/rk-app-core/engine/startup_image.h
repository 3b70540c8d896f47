#pragma once
// StartupImage: the first picture and window title, handed to the shell when it creates the
// main window, so that the window never opens empty when there is something to show.

#include <cstdint>
#include <optional>
#include <string>

#include "rk-decode/decode_error.h"
#include "rk-decode/decoded_image.h"

namespace rk::app {

// The placeholder shown at start-up for a current item that fails to decode.
inline constexpr std::uint32_t kStartupPlaceholderWidth = 1600;
inline constexpr std::uint32_t kStartupPlaceholderHeight = 1000;

struct StartupImage {
  // The decoded picture as the decoder made it, or the fallback (full size = size).
  rk::decode::DecodedImage image;
  // Whether `image` is the current item's picture rather than a fallback.
  bool decoded = false;
  // The box the current item was decoded into (none: full size).
  std::optional<rk::decode::ImageSize> box;
  // Why the current item did not decode, when it did not.
  std::optional<rk::decode::DecodeError> error;
  std::string title;
};

}  // namespace rk::app
