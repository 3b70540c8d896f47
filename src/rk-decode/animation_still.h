#pragma once
// Internal to rk-decode: the still of an animation that no still decoder reads (libheif refuses an
// AVIF image sequence, with or without its alpha track): the animation's first frame, composed
// by the animation decoders as playback composes it. Called by the decode entry on any thread;
// borrows the input for the call.

#include <optional>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

// The first frame as a DecodedImage (fitted into max_size, labelled and described as the
// animation is); none when the bytes hold no animation or its first frame cannot be read.
std::optional<DecodedImage> first_frame_still(const DecodeInput& input);

}  // namespace rk::decode
