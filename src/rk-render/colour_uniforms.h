#pragma once
// The two uniform records of the shaders, laid out as the GLSL std140 blocks read them: ColorXf,
// the colour description of a picture or layer (scene, overlay and UI composite shaders), and
// Present, what the present pass maps the scene to the surface with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rk-decode/colour_transform.h"

namespace rk::render {

// How the scene shader decodes a texture's samples (ColorXf p1.w; compared with thresholds).
enum class TransferMode : std::uint8_t {
  Srgb = 0,             // sRGB-encoded, no matrix
  ParametricCurve = 1,  // the ColourTransform's curve, then its matrix
  Linear = 2,           // already linear light (half-float stills)
  Pq = 3,               // SMPTE ST 2084, then the matrix (planar frames)
  Hlg = 4,              // HLG, then the matrix (planar frames)
};

struct ColorXf {
  // Rows of the primaries matrix in .xyz; .w carry YUV coefficients of planar frames (0 for
  // stills).
  std::array<float, 4> r0{}, r1{}, r2{};
  std::array<float, 4> p0{};     // curve g, a, b, c
  std::array<float, 4> p1{};     // curve d, e, f; .w the transfer mode
  std::array<float, 4> scale{};  // .x output scale; .z 2(1 - Kb) for planar frames
  std::array<float, 4> range{};  // planar range expansion: y_black, y_scale, c_center, c_scale

  std::span<const std::byte, 112> bytes() const {
    return std::span<const std::byte, 112>(reinterpret_cast<const std::byte*>(this), 112);
  }
};
static_assert(sizeof(ColorXf) == 112);

struct Present {
  // x: white point of the SDR tone curve (at least 1); y: highlight roll-off headroom (0: none);
  // z: 1 on an HDR surface, else 0; w: 0.
  std::array<float, 4> params{};

  std::span<const std::byte, 16> bytes() const {
    return std::span<const std::byte, 16>(reinterpret_cast<const std::byte*>(this), 16);
  }
};
static_assert(sizeof(Present) == 16);

// The ColorXf of a still picture: the matrix rows with w = 0, the curve, the transfer mode, the
// output scale, and the still range (0, 1, 0.5, 1).
ColorXf still_color_xf(const decode::ColourTransform& colour, TransferMode mode,
                       float output_scale);

// The Present record for content of `peak` (relative to SDR white): white point max(peak, 1)
// (a NaN peak counts as 1), the roll-off headroom, and the surface kind.
Present present_record(float peak, float edr_headroom, bool hdr_surface);

}  // namespace rk::render
