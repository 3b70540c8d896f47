#pragma once
// The colour description of a video stream, read once when its reader opens, and what each road a
// frame takes makes of it: the poster and the packed frames (RGBA8, delivered by the reader), the
// planar frames (NV12 / P010, converted by the renderer) and the renderer's shaders all follow
// this one record, so a video looks the same as a poster, playing and paused. Plain values and
// pure functions: any thread.

#include <cstdint>

#include "rk-decode/colour_transform.h"
#include "rk-media/producer_messages.h"

struct AVCodecParameters;

namespace rk::media {

struct StreamColour {
  std::uint8_t primaries = 1;  // a CICP code the colour rules know (1, 4 to 12, 22); 1 otherwise
  std::uint8_t curve = 2;      // the stream's CICP transfer code as tagged (2: unspecified)
  std::uint8_t transfer = kTransferSdr;  // kTransferSdr, kTransferPq or kTransferHlg
  std::uint8_t matrix = kMatrixBt601;    // kMatrixBt601, kMatrixBt709 or kMatrixBt2020
  bool full_range = false;
  bool operator==(const StreamColour&) const = default;
};

// From the stream's parameters; `height` (the coded frame's) chooses the matrix of a stream that
// names none: BT.709 from 720 rows on, else BT.601.
StreamColour read_stream_colour(const AVCodecParameters& par, std::uint32_t height);

inline bool is_hdr(const StreamColour& colour) { return colour.transfer != kTransferSdr; }

// A PQ or HLG signal's peak over SDR white, as the renderer tone maps it: 1000 / 203.
inline constexpr float kHdrPeak = 1000.0f / 203.0f;

// The colour of the RGBA8 pixels the reader delivers (posters, packed frames): an SDR stream's
// primaries and curve; sRGB for a PQ or HLG stream, whose pixels arrive tone mapped.
rk::decode::ColourTransform rgba_colour(const StreamColour& colour);

// The colour of planar frames of a PQ or HLG stream after the renderer's transfer: the primaries
// over linear light.
rk::decode::ColourTransform scene_colour(const StreamColour& colour);

}  // namespace rk::media
