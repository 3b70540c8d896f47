#include "rk-decode/animation_still.h"

#include "rk-decode/animation_stream.h"

namespace rk::decode {

std::optional<DecodedImage> first_frame_still(const DecodeInput& input) {
  // The outline reads the frame table only: the label, the colour and whether it animates.
  const auto outline = outline_animation(input.bytes, std::nullopt);
  if (!outline || !*outline) return std::nullopt;
  auto reader = open_animation_reader(input.bytes, std::nullopt);
  if (!reader) return std::nullopt;
  auto frame = (*reader)->next_frame();
  if (!frame || !*frame) return std::nullopt;
  const Animation& animation = (*outline)->animation;
  auto image = new_decoded_image(std::move((*frame)->pixels), (*frame)->width, (*frame)->height, 1,
                                 animation.format_label, input.max_size, false, input.cancel);
  if (!image) return std::nullopt;
  image->colour = animation.colour;
  return std::move(*image);
}

}  // namespace rk::decode
