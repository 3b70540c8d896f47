/*
 * Packs colour settings into the float records the shaders read, one for a still picture and one
 * for the present pass, from the arguments alone.
 */
#include "rk-render/colour_uniforms.h"

namespace rk::render {

ColorXf still_color_xf(const decode::ColourTransform& colour, TransferMode mode,
                       float output_scale) {
  const auto& m = colour.matrix;
  const auto& t = colour.trc;
  ColorXf xf;
  xf.r0 = {m[0], m[1], m[2], 0};
  xf.r1 = {m[3], m[4], m[5], 0};
  xf.r2 = {m[6], m[7], m[8], 0};
  xf.p0 = {t[0], t[1], t[2], t[3]};
  // The mode travels as its enum number, so Linear becomes 2.0.
  xf.p1 = {t[4], t[5], t[6], float(mode)};
  xf.scale = {output_scale, 0, 0, 0};
  xf.range = {0, 1, 0.5f, 1};
  return xf;
}

Present present_record(float peak, float edr_headroom, bool hdr_surface) {
  // Written as a comparison so that a NaN peak gives 1.
  const float white = peak > 1.0f ? peak : 1.0f;
  return Present{{white, edr_headroom, hdr_surface ? 1.0f : 0.0f, 0.0f}};
}

}  // namespace rk::render
