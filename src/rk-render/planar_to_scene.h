#pragma once
// The CPU conversion of a planar video frame, giving exactly what the planar scene shader
// computes: for sRGB-like and curve transfers the encoded R'G'B' as RGBA8 (the still path then
// applies the curve and matrix), for PQ and HLG scene light after the colour matrix as RGBA half
// floats. Used when RK_VIDEO_CPU_CONVERT is "1" and for P010 frames on a device that cannot
// sample 16-bit planes. A pure function: callable from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/colour_transform.h"

namespace rk::render {

struct SceneImage {
  std::vector<std::uint8_t> pixels;  // RGBA8, or RGBA half floats when is_f16
  float peak = 1.0f;
  bool is_f16 = false;
};

// The bytes a frame's planes need: luma width x height samples, chroma height / 2 rows of width
// samples (U, V pairs), a sample being one byte, or two when `sixteen_bit`.
std::uint64_t planar_luma_bytes(std::uint32_t width, std::uint32_t height, bool sixteen_bit);
std::uint64_t planar_chroma_bytes(std::uint32_t width, std::uint32_t height, bool sixteen_bit);

// The inverse transfer functions of PQ (SMPTE ST 2084) and HLG, scene light with 1.0 = 203 nits.
float pq_eotf(float encoded);
float hlg_eotf(float encoded);

// Refuses an empty or odd size and planes shorter than the size needs.
std::expected<SceneImage, std::string> planar_to_scene(
    std::span<const std::uint8_t> luma, std::span<const std::uint8_t> chroma, std::uint32_t width,
    std::uint32_t height, bool sixteen_bit, std::uint8_t range, std::uint8_t matrix,
    std::uint8_t transfer, const decode::ColourTransform& colour, float peak);

}  // namespace rk::render
