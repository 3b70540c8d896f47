#pragma once
// The first frame drawn by the CPU: the picture placed and sampled as the renderer's scene and
// present passes would (bilinear filtering of the stored sRGB values, straight alpha over the
// letterbox in linear light), for a window whose GL context does not exist yet. The shell shows
// it while the GL driver starts, and the renderer's first frame then replaces it without a
// visible change.
//
// Plain computation, callable from any thread. Pictures that need what only the GPU does here (a
// colour conversion, half floats, a turned view) get no frame.

#include <array>
#include <cstdint>
#include <optional>

#include "rk-decode/decoded_image.h"
#include "rk-render/view_transform.h"

namespace rk::render {

struct CpuFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  decode::PixelBuffer rgba;  // width x height RGBA8, rows from the top, alpha 255
};

// The frame of a surface_width x surface_height window showing `picture` under `view` in the
// band below `toolbar_inset` pixels, on the letterbox colour `background`.
std::optional<CpuFrame> draw_cpu_frame(const decode::DecodedImage& picture,
                                       const ViewTransform& view, std::uint32_t surface_width,
                                       std::uint32_t surface_height, std::uint32_t toolbar_inset,
                                       const std::array<std::uint8_t, 3>& background);

}  // namespace rk::render
