/*
 * Turns a planar frame's colour codes into the numbers its uniform carries. The matrix code gives
 * luma weights, from which the chroma factors are derived, while the range code and sample size
 * give the offsets and scales that come before them. Unlisted matrix and transfer codes fall to
 * the defaults, and any range code but 1 counts as limited.
 */
#include "rk-render/planar_frame.h"

namespace rk::render {

YuvCoefficients yuv_coefficients(std::uint8_t matrix) {
  switch (matrix) {
    case 0:
      return {0.114f, 0.299f};
    case 2:
      return {0.0593f, 0.2627f};
    default:
      return {0.0722f, 0.2126f};
  }
}

PlanarRange planar_range(bool sixteen_bit, std::uint8_t range) {
  const bool full = range == 1;
  if (!sixteen_bit) {
    if (full) return {0.0f, 1.0f, 128.0f / 255.0f, 1.0f};
    return {16.0f / 255.0f, 255.0f / 219.0f, 128.0f / 255.0f, 255.0f / 224.0f};
  }
  if (full) return {0.0f, 65535.0f / 65472.0f, 32768.0f / 65535.0f, 65535.0f / 65472.0f};
  // Limited 10-bit white is code 940, stored as 60160: (60160 - 4096) / 56064 = 1.
  return {4096.0f / 65535.0f, 65535.0f / 56064.0f, 32768.0f / 65535.0f, 65535.0f / 57344.0f};
}

TransferMode planar_transfer_mode(std::uint8_t transfer, const decode::ColourTransform& colour) {
  switch (transfer) {
    case 2:
      return TransferMode::Pq;
    case 3:
      return TransferMode::Hlg;
    default:
      return colour.needs_conversion ? TransferMode::ParametricCurve : TransferMode::Srgb;
  }
}

ColorXf planar_color_xf(const decode::ColourTransform& colour, std::uint8_t range,
                        std::uint8_t matrix, bool p010, TransferMode mode, float output_scale) {
  const YuvCoefficients k = yuv_coefficients(matrix);
  const float kg = 1.0f - k.kr - k.kb;
  ColorXf xf = still_color_xf(colour, mode, output_scale);
  // Red's factor for V, then green's for U and V, kept as positive magnitudes although green
  // subtracts them; BT.709 gives about 1.5748, 0.1873 and 0.4681.
  xf.r0[3] = 2.0f * (1.0f - k.kr);
  xf.r1[3] = 2.0f * k.kb * (1.0f - k.kb) / kg;
  xf.r2[3] = 2.0f * k.kr * (1.0f - k.kr) / kg;
  xf.scale = {output_scale, 0.0f, 2.0f * (1.0f - k.kb), 0.0f};
  const PlanarRange r = planar_range(p010, range);
  xf.range = {r.y_black, r.y_scale, r.c_center, r.c_scale};
  return xf;
}

}  // namespace rk::render
