#pragma once
// How the picture is viewed: the scale mode, zoom, pan and rotation the commands set and the
// renderer places the picture by. A plain value.

#include <cstdint>

namespace rk::render {

enum class ScaleMode : std::uint8_t { Fit = 0, Fill = 1, Original = 2 };

struct ViewTransform {
  float pan_x = 0.0f;  // pixels, relative to the centred position
  float pan_y = 0.0f;
  float zoom = 1.0f;          // used clamped to [kMinZoom, kMaxZoom]
  std::uint8_t rotation = 0;  // clockwise quarter turns, 0 to 3
  ScaleMode scale_mode = ScaleMode::Fit;

  bool operator==(const ViewTransform&) const = default;
};

inline constexpr float kMinZoom = 0.05f;
inline constexpr float kMaxZoom = 32.0f;

}  // namespace rk::render
