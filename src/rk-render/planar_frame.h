#pragma once
// Planar video frames: a full-size luma plane and a half-size interleaved chroma plane (U then
// V), 8-bit (NV12) or 10-bit codes in the high bits of little-endian 16-bit words (P010), with
// the colour description that turns their samples into scene light. The constants here are
// shared by the planar scene shader's uniform and the CPU conversion, so both give the same
// values.

#include <cstdint>

#include "rk-decode/colour_transform.h"
#include "rk-render/colour_uniforms.h"

namespace rk::render {

struct PlanarFrameInfo {
  float peak = 1.0f;  // content peak relative to SDR white
  decode::ColourTransform colour{};
  std::uint8_t transfer = 0;  // 0 and 1 SDR (drawn by `colour`), 2 PQ, 3 HLG
  std::uint8_t range = 0;     // 0 limited ("video") range, 1 full range
  std::uint8_t matrix = 1;    // 0 BT.601, 1 BT.709, 2 BT.2020; other codes count as BT.709
  bool p010 = false;          // 16-bit words (P010), else bytes (NV12)
};

// The luma weights of blue and red; green's is 1 - kb - kr.
struct YuvCoefficients {
  float kb = 0;
  float kr = 0;
};
YuvCoefficients yuv_coefficients(std::uint8_t matrix);

// The range expansion of samples normalised by 255 or 65535: yn = (Y - y_black) x y_scale,
// un = (U - c_center) x c_scale, vn likewise. The 16-bit constants fold in P010's factor 64.
struct PlanarRange {
  float y_black = 0;
  float y_scale = 1;
  float c_center = 0.5f;
  float c_scale = 1;
};
PlanarRange planar_range(bool sixteen_bit, std::uint8_t range);

// The shader transfer mode of a frame: 2 -> Pq, 3 -> Hlg; an SDR frame (codes 0 and 1, and any
// other) is decoded as a still picture of its colour is, with the colour's curve and matrix when
// it needs a conversion and as sRGB otherwise. So the planar shader gives what the CPU
// conversion (shown through upload_image) and the video's packed frames and poster give: a
// BT.709 stream tagged as such is drawn through its BT.709 curve whichever road its frames take.
TransferMode planar_transfer_mode(std::uint8_t transfer, const decode::ColourTransform& colour);

// The ColorXf of a planar frame: the matrix rows with the three YUV factors in .w, the curve and
// transfer mode, the output scale with 2(1 - Kb) in scale.z, and the range expansion.
ColorXf planar_color_xf(const decode::ColourTransform& colour, std::uint8_t range,
                        std::uint8_t matrix, bool p010, TransferMode mode, float output_scale);

}  // namespace rk::render
