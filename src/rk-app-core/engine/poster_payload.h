#pragma once
// What a video's poster selection answers: up to three pictures (the poster in the request's
// box, a copy within the 512 x 512 thumbnail box, the full-size frame when it was kept) and the
// chosen frame's two position values. The decode pool only counts the pictures' bytes and hands
// the payload on.

#include <cstdint>
#include <optional>

#include "rk-app-core/engine/decode_request.h"
#include "rk-decode/decoded_image.h"

namespace rk::app {

struct PosterPayload {
  std::optional<rk::decode::DecodedImage> poster;
  std::optional<rk::decode::DecodedImage> thumbnail;
  std::optional<rk::decode::DecodedImage> full;
  PosterHint chosen{};
  // Asked to replay an earlier choice and keep the full-size frame: an answer without that frame
  // (the replay failed and a search at the box's size stood in) will not bring one later either.
  bool full_frame_asked = false;

  // The pixel bytes of the pictures present.
  std::uint64_t pixel_bytes() const {
    std::uint64_t bytes = 0;
    for (const auto* image : {&poster, &thumbnail, &full}) {
      if (*image) bytes += (*image)->pixels.size();
    }
    return bytes;
  }
};

}  // namespace rk::app
