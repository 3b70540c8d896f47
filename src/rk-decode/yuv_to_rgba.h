#pragma once
// YUV pictures to RGBA8: the conversion of decoded AV1 pictures, with the sequence's matrix,
// range and bit depth, nearest chroma sample, alpha 255. Computed in fixed point (AVX2
// where the processor has it, the same arithmetic in portable code otherwise). Pure; any
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

enum class ChromaLayout : std::uint8_t {
  I400 = 0,  // luma only
  I420 = 1,
  I422 = 2,
  I444 = 3,
};

struct YuvPlane {
  const std::uint8_t* data = nullptr;
  std::uint64_t length = 0;  // bytes readable from data
  std::uint64_t stride = 0;  // bytes from one row to the next
};

// Borrowed planes: Y, then U and V unless the layout is I400. Samples are one byte at 8 bits,
// a little-endian 16-bit word at 10 and 12 bits.
struct YuvPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bits = 8;  // 8, 10 or 12
  ChromaLayout layout = ChromaLayout::I420;
  std::array<YuvPlane, 3> planes;
};

// The luma weights of a matrix; identity holds G, B, R in the Y, U, V planes.
struct YuvMatrix {
  float kr = 0;
  float kb = 0;
  bool identity = false;
};

// The weights of matrix coefficients 0 (identity), 1 (BT.709), 2, 5, 6 (BT.601) and 9 (BT.2020
// non-constant luminance); none for any other.
std::optional<YuvMatrix> yuv_matrix(int matrix_coefficients);

// The rows (chroma rows of a plane index 1 or 2) a plane of this picture has.
std::uint32_t yuv_plane_rows(ChromaLayout layout, int plane, std::uint32_t height);

// Checks every row of every plane against the plane's length before converting. Errors:
// "yuv: identity matrix requires 4:4:4", "yuv: stride overflow", "yuv: row overflow",
// "yuv: plane too small", "yuv: rgba allocation failed".
std::expected<PixelBuffer, std::string> yuv_to_rgba(const YuvPicture& picture, YuvMatrix matrix,
                                                    bool full_range);

namespace detail {
enum class YuvKernels { Best, Portable };
// yuv_to_rgba with a chosen kernel set; tests compare the AVX2 and the portable results.
std::expected<PixelBuffer, std::string> yuv_to_rgba_with(YuvKernels kernels,
                                                         const YuvPicture& picture,
                                                         YuvMatrix matrix, bool full_range);
}  // namespace detail

}  // namespace rk::decode
