#pragma once
// The SDR picture of a PQ or HLG video frame, for the roads that deliver RGBA8 (posters, packed
// frames, Live Photo motion): computed as the renderer draws the same stream's planar frames on
// an SDR surface, so a video shows one colour whichever road its frames take. Each R'G'B'
// component goes through the stream's transfer (PQ, or HLG with the system gamma 1.2 of a
// 1,000-nit display, per component; 1.0 = 203 nits), the primaries become BT.709's, the extended
// Reinhard curve maps the stream's peak (kHdrPeak) to white, and the sRGB curve encodes.
// A pure function: any thread.

#include <cstdint>
#include <span>

#include "rk-media/stream_colour.h"

namespace rk::media {

// `rgba64`: 16-bit little-endian R, G, B, A samples, full range, as libswscale gives them;
// `rgba8` receives as many pixels (alpha 255). Nothing is written past the shorter of the two.
void hdr_to_srgb(std::span<const std::uint8_t> rgba64, std::span<std::uint8_t> rgba8,
                 const StreamColour& colour);

}  // namespace rk::media
