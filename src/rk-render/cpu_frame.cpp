#include "rk-render/cpu_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "rk-decode/srgb.h"
#include "rk-render/view_placement.h"

namespace rk::render {

namespace {

// One axis of the bilinear sampling: for each destination pixel inside the picture, the two
// texels and the weight of the second, as the GPU samples with clamp-to-edge addressing.
struct Taps {
  std::uint32_t first = 0;  // the first destination pixel inside the picture
  std::uint32_t end = 0;    // one past the last
  std::vector<std::uint32_t> a, b;
  std::vector<float> weight;
};

// The picture spans start to start + length of the destination axis and `texels` texels of the
// picture. A pixel whose centre lies on an edge is covered as the rasteriser covers it: on the
// left edge and not the right one across, on the bottom edge and not the top one down (the GL
// framebuffer's rows run upward).
Taps axis_taps(float start, float length, std::uint32_t texels, std::uint32_t pixels,
               bool rows_downward) {
  Taps taps;
  const float first = rows_downward ? std::floor(start - 0.5f) + 1 : std::ceil(start - 0.5f);
  const float end =
      rows_downward ? std::floor(start + length - 0.5f) + 1 : std::ceil(start + length - 0.5f);
  taps.first = std::uint32_t(std::clamp(first, 0.0f, float(pixels)));
  taps.end = std::uint32_t(std::clamp(end, float(taps.first), float(pixels)));
  const std::uint32_t count = taps.end - taps.first;
  taps.a.resize(count);
  taps.b.resize(count);
  taps.weight.resize(count);
  const std::int64_t last = std::int64_t(texels) - 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const float centre = float(taps.first + i) + 0.5f;
    const float t = (centre - start) / length * float(texels) - 0.5f;
    const float floor_t = std::floor(t);
    const std::int64_t t0 = std::int64_t(floor_t);
    taps.a[i] = std::uint32_t(std::clamp<std::int64_t>(t0, 0, last));
    taps.b[i] = std::uint32_t(std::clamp<std::int64_t>(t0 + 1, 0, last));
    taps.weight[i] = t - floor_t;
  }
  return taps;
}

// When each destination pixel lies on its own texel, the next pixel on the next texel (a
// picture decoded into the box it is shown in), every sample is the texel itself: the texel of
// the axis's first pixel then, none otherwise. The taps' weights say so only within the float
// rounding of their division, so the placement is asked.
std::optional<std::uint32_t> one_texel_a_pixel(const Taps& taps, float start, float length,
                                               std::uint32_t texels) {
  const float offset = std::round(start);
  if (taps.a.empty() || std::abs(length - float(texels)) > 1e-3f ||
      std::abs(start - offset) > 1e-3f)
    return std::nullopt;
  const std::int64_t first_texel = std::int64_t(taps.first) - std::int64_t(offset);
  if (first_texel < 0 || first_texel + std::int64_t(taps.a.size()) > std::int64_t(texels))
    return std::nullopt;
  return std::uint32_t(first_texel);
}

// The sRGB curve to linear light for a filtered value 0..1, from a table fine enough that the
// blend's result rounds as the exact curve's would.
class SrgbToLinear {
 public:
  SrgbToLinear() {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      const double e = double(i) / double(kSteps);
      table_[i] = float(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
    }
  }
  float operator()(float encoded) const {
    const float at = std::clamp(encoded, 0.0f, 1.0f) * float(kSteps);
    const std::size_t i = std::min(std::size_t(at), kSteps - 1);
    const float f = at - float(i);
    return table_[i] + f * (table_[i + 1] - table_[i]);
  }

 private:
  static constexpr std::size_t kSteps = 4096;
  std::array<float, kSteps + 1> table_{};
};

}  // namespace

std::optional<CpuFrame> draw_cpu_frame(const decode::DecodedImage& picture,
                                       const ViewTransform& view, std::uint32_t surface_width,
                                       std::uint32_t surface_height, std::uint32_t toolbar_inset,
                                       const std::array<std::uint8_t, 3>& background) {
  if (picture.pixel_format != decode::PixelFormat::Rgba8 || picture.colour.needs_conversion ||
      view.rotation != 0 || picture.width == 0 || picture.height == 0 || surface_width == 0 ||
      surface_height == 0 ||
      picture.pixels.size() < std::size_t(picture.width) * picture.height * 4) {
    return std::nullopt;
  }
  const std::uint32_t band =
      std::max(surface_height > toolbar_inset ? surface_height - toolbar_inset : 0u, 1u);
  const Placement place =
      place_image_quad(view, picture.width, picture.height, surface_width, band);
  if (!(place.width > 0) || !(place.height > 0)) return std::nullopt;
  const Taps columns = axis_taps(place.x, place.width, picture.width, surface_width, false);
  const Taps rows =
      axis_taps(place.y + float(toolbar_inset), place.height, picture.height, surface_height, true);

  CpuFrame frame{surface_width, surface_height,
                 decode::PixelBuffer(std::size_t(surface_width) * surface_height * 4)};
  const std::array<std::uint8_t, 4> letterbox = {background[0], background[1], background[2], 255};
  for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
    std::copy(letterbox.begin(), letterbox.end(), frame.rgba.begin() + std::ptrdiff_t(i));
  }
  const SrgbToLinear to_linear;
  const std::array<float, 3> background_linear = {to_linear(background[0] / 255.0f),
                                                  to_linear(background[1] / 255.0f),
                                                  to_linear(background[2] / 255.0f)};
  // A filtered sample: opaque, rounded; otherwise straight alpha over the letterbox in linear
  // light, then encoded again.
  const auto put = [&](const float(&sample)[4], std::uint8_t* out) {
    if (sample[3] >= 255.0f) {
      for (int k = 0; k < 3; ++k) out[k] = std::uint8_t(sample[k] + 0.5f);  // 0..255: rounded
      return;
    }
    const float alpha = sample[3] / 255.0f;
    for (int k = 0; k < 3; ++k) {
      const float light = to_linear(sample[k] / 255.0f);
      out[k] = decode::linear_to_srgb8(light * alpha + background_linear[k] * (1.0f - alpha));
    }
  };
  const std::uint8_t* texels = picture.pixels.data();
  const std::size_t stride = std::size_t(picture.width) * 4;
  const auto first_column = one_texel_a_pixel(columns, place.x, place.width, picture.width);
  const auto first_row =
      one_texel_a_pixel(rows, place.y + float(toolbar_inset), place.height, picture.height);
  const bool unscaled = first_column && first_row;
  // Each texel row filtered across once: a frame row blends two of them, texel rows t and t + 1
  // (or t twice at the edge), and the next frame row mostly the same two; a slot a parity.
  struct AcrossRow {
    std::optional<std::uint32_t> texel_row;
    std::vector<float> values;
  };
  std::array<AcrossRow, 2> across_rows;
  const auto across = [&](std::uint32_t texel_row) -> const float* {
    AcrossRow& slot = across_rows[texel_row % 2];
    if (slot.texel_row != texel_row) {
      slot.texel_row = texel_row;
      slot.values.resize(columns.a.size() * 4);
      const std::uint8_t* row = texels + texel_row * stride;
      for (std::size_t c = 0; c < columns.a.size(); ++c) {
        const std::size_t xa = columns.a[c] * 4, xb = columns.b[c] * 4;
        const float wx = columns.weight[c];
        for (int k = 0; k < 4; ++k) {
          const float a = float(row[xa + k]);
          slot.values[c * 4 + k] = a + wx * (float(row[xb + k]) - a);
        }
      }
    }
    return slot.values.data();
  };
  for (std::uint32_t y = rows.first; y < rows.end; ++y) {
    const std::size_t r = y - rows.first;
    std::uint8_t* out = frame.rgba.data() + (std::size_t(y) * surface_width + columns.first) * 4;
    if (unscaled) {
      const std::uint8_t* in = texels + (*first_row + r) * stride + std::size_t(*first_column) * 4;
      for (std::size_t c = 0; c < columns.a.size(); ++c, in += 4, out += 4) {
        if (in[3] == 255) {
          std::memcpy(out, in, 3);
        } else {
          put({float(in[0]), float(in[1]), float(in[2]), float(in[3])}, out);
        }
      }
      continue;
    }
    const float* upper = across(rows.a[r]);
    const float* lower = across(rows.b[r]);
    const float wy = rows.weight[r];
    for (std::size_t c = 0; c < columns.a.size(); ++c, out += 4) {
      float sample[4];
      for (int k = 0; k < 4; ++k) {
        const float u = upper[c * 4 + k];
        sample[k] = u + wy * (lower[c * 4 + k] - u);
      }
      put(sample, out);
    }
  }
  return frame;
}

}  // namespace rk::render
