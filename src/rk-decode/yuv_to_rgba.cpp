#include "rk-decode/yuv_to_rgba.h"

#include <algorithm>
#include <new>
#include <vector>

namespace rk::decode {
namespace {

struct Subsampling {
  int x = 0;
  int y = 0;
};

Subsampling subsampling_of(ChromaLayout layout) {
  switch (layout) {
    case ChromaLayout::I420:
      return {1, 1};
    case ChromaLayout::I422:
      return {1, 0};
    default:
      return {0, 0};
  }
}

std::uint32_t ceil_shift(std::uint32_t v, int shift) {
  return static_cast<std::uint32_t>((std::uint64_t{v} + (1u << shift) - 1) >> shift);
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Per-code-value tables: normalised luma (clamped to 0..1) and centred chroma.
struct Levels {
  std::vector<float> luma;
  std::vector<float> chroma;
};

Levels levels_for(int bits, bool full_range) {
  const int codes = 1 << bits;
  const float max_code = static_cast<float>(codes - 1);
  const float unit = static_cast<float>(1 << (bits - 8));
  const float chroma_scale = full_range ? max_code : 224.0f * unit;
  const float half = static_cast<float>(1 << (bits - 1));
  Levels levels{std::vector<float>(codes), std::vector<float>(codes)};
  for (int v = 0; v < codes; ++v) {
    const float y = full_range ? v / max_code : (v - 16.0f * unit) / (219.0f * unit);
    levels.luma[v] = std::clamp(y, 0.0f, 1.0f);
    levels.chroma[v] = (v - half) / chroma_scale;
  }
  return levels;
}

template <typename Sample>
std::uint32_t sample_at(const std::uint8_t* row, std::uint32_t x, std::uint32_t max_code) {
  std::uint32_t v;
  if constexpr (sizeof(Sample) == 1) {
    v = row[x];
  } else {
    v = row[2 * x] | (std::uint32_t{row[2 * x + 1]} << 8);
  }
  return std::min(v, max_code);
}

template <typename Sample>
void convert(const YuvPicture& p, YuvMatrix m, const Levels& levels, std::uint8_t* out) {
  const Subsampling sub = subsampling_of(p.layout);
  const bool has_chroma = p.layout != ChromaLayout::I400;
  const std::uint32_t max_code = (1u << p.bits) - 1;
  const float cr_to_r = 2 * (1 - m.kr);
  const float cb_to_b = 2 * (1 - m.kb);
  const float inv_kg = 1 / (1 - m.kr - m.kb);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* luma_row = p.planes[0].data + y * p.planes[0].stride;
    const std::uint8_t* u_row = nullptr;
    const std::uint8_t* v_row = nullptr;
    if (has_chroma) {
      u_row = p.planes[1].data + (y >> sub.y) * p.planes[1].stride;
      v_row = p.planes[2].data + (y >> sub.y) * p.planes[2].stride;
    }
    for (std::uint32_t x = 0; x < p.width; ++x, out += 4) {
      const std::uint32_t luma = sample_at<Sample>(luma_row, x, max_code);
      const std::uint32_t u = has_chroma ? sample_at<Sample>(u_row, x >> sub.x, max_code) : 0;
      const std::uint32_t v = has_chroma ? sample_at<Sample>(v_row, x >> sub.x, max_code) : 0;
      if (m.identity) {
        out[0] = to_byte(levels.luma[v]);
        out[1] = to_byte(levels.luma[luma]);
        out[2] = to_byte(levels.luma[u]);
      } else {
        const float yv = levels.luma[luma];
        const float cb = has_chroma ? levels.chroma[u] : 0.0f;
        const float cr = has_chroma ? levels.chroma[v] : 0.0f;
        const float r = yv + cr_to_r * cr;
        const float b = yv + cb_to_b * cb;
        const float g = (yv - m.kr * r - m.kb * b) * inv_kg;
        out[0] = to_byte(r);
        out[1] = to_byte(g);
        out[2] = to_byte(b);
      }
      out[3] = 255;
    }
  }
}

}  // namespace

std::optional<YuvMatrix> yuv_matrix(int matrix_coefficients) {
  switch (matrix_coefficients) {
    case 0:
      return YuvMatrix{0, 0, true};
    case 1:
      return YuvMatrix{0.2126f, 0.0722f, false};
    case 2:
    case 5:
    case 6:
      return YuvMatrix{0.299f, 0.114f, false};
    case 9:
      return YuvMatrix{0.2627f, 0.0593f, false};
    default:
      return std::nullopt;
  }
}

std::uint32_t yuv_plane_rows(ChromaLayout layout, int plane, std::uint32_t height) {
  return plane > 0 && layout == ChromaLayout::I420 ? ceil_shift(height, 1) : height;
}

std::expected<PixelBuffer, std::string> yuv_to_rgba(const YuvPicture& p, YuvMatrix matrix,
                                                    bool full_range) {
  if (matrix.identity && p.layout != ChromaLayout::I444) {
    return std::unexpected(std::string("yuv: identity matrix requires 4:4:4"));
  }
  const Subsampling sub = subsampling_of(p.layout);
  const std::uint64_t sample_bytes = p.bits > 8 ? 2 : 1;
  const int plane_count = p.layout == ChromaLayout::I400 ? 1 : 3;
  for (int i = 0; i < plane_count; ++i) {
    const YuvPlane& plane = p.planes[i];
    const std::uint64_t columns = i == 0 ? p.width : ceil_shift(p.width, sub.x);
    const std::uint64_t rows = i == 0 ? p.height : ceil_shift(p.height, sub.y);
    const std::uint64_t row_bytes = columns * sample_bytes;
    for (std::uint64_t r = 0; r < rows; ++r) {
      if (r != 0 && plane.stride > UINT64_MAX / r) {
        return std::unexpected(std::string("yuv: stride overflow"));
      }
      const std::uint64_t start = r * plane.stride;
      if (start > UINT64_MAX - row_bytes) return std::unexpected(std::string("yuv: row overflow"));
      if (start + row_bytes > plane.length) {
        return std::unexpected(std::string("yuv: plane too small"));
      }
    }
  }

  PixelBuffer out;
  try {
    out.resize(std::size_t{p.width} * p.height * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("yuv: rgba allocation failed"));
  }
  const Levels levels = levels_for(p.bits, full_range);
  if (sample_bytes == 1) {
    convert<std::uint8_t>(p, matrix, levels, out.data());
  } else {
    convert<std::uint16_t>(p, matrix, levels, out.data());
  }
  return out;
}

}  // namespace rk::decode
