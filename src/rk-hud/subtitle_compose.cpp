/*
 * Works on the layers of a picture in place or by building new masks. Masks hold one byte of
 * coverage per pixel and can be blurred, shifted or dilated before composite_mask lays them over
 * the picture in a colour. Pictures hold premultiplied colour, so no colour byte should exceed its
 * alpha, and fading scales all four bytes alike. draw_rounded_box overwrites the pixels it covers,
 * so it has to run before anything that should appear on top of it.
 */
#include "rk-hud/subtitle_compose.h"

#include <algorithm>
#include <cmath>

namespace rk::hud {

void draw_rounded_box(std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t height,
                      float left, float top, float right, float bottom, float radius,
                      SubtitleColor color) {
  const float w = right - left, h = bottom - top;
  // Written as negated comparisons so that NaN sizes are turned away as well.
  if (!(w > 0) || !(h > 0) || color[3] == 0) return;
  const float r = std::max(std::min({radius, w / 2, h / 2}), 0.0f);
  const auto clip = [](float v, std::uint32_t limit) {
    // Clamping happens before the conversion because casting a float that is out of the integer's
    // range is undefined.
    return static_cast<std::int64_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  const std::int64_t x0 = clip(std::floor(left), width), x1 = clip(std::ceil(right), width);
  const std::int64_t y0 = clip(std::floor(top), height), y1 = clip(std::ceil(bottom), height);
  for (std::int64_t y = y0; y < y1; ++y) {
    const float fy = static_cast<float>(y);
    // Distance past the arc centres, with the last pixel counted at bottom - 1. It is 0 between
    // the two centres, so dx and dy are both positive just in the corner areas.
    const float dy = std::max({top + r - fy, fy + r - (bottom - 1), 0.0f});
    for (std::int64_t x = x0; x < x1; ++x) {
      const float fx = static_cast<float>(x);
      const float dx = std::max({left + r - fx, fx + r - (right - 1), 0.0f});
      // Fractional edges come out soft too: a box from 2.5 to 7.5 has half coverage in columns 2
      // and 7 along its straight sides.
      const float coverage = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 1, 0.0f, 1.0f);
      if (!(coverage > 0)) continue;
      const auto a = static_cast<std::uint32_t>(coverage * color[3]);
      std::uint8_t* p = picture.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      // Premultiplies, rounding down: coverage 0.5 of alpha 160 gives a = 80, and a channel of 128
      // is stored as 40.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(color[c] * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
}

void box_blur_pass(CoverageMask& mask, std::uint32_t radius, bool horizontal) {
  const std::uint32_t lines = horizontal ? mask.height : mask.width;
  const std::uint32_t length = horizontal ? mask.width : mask.height;
  const std::size_t step = horizontal ? 1 : mask.width;
  std::vector<std::uint32_t> prefix(std::size_t{length} + 1);
  for (std::uint32_t line = 0; line < lines; ++line) {
    std::uint8_t* base = mask.values.data() + (horizontal ? std::size_t{line} * mask.width : line);
    // prefix[i] is the sum of the first i values, so any window's sum is one subtraction whatever
    // the radius. The sums for a line are complete before its values are overwritten, which is
    // what allows blurring in place.
    for (std::uint32_t i = 0; i < length; ++i) prefix[i + 1] = prefix[i] + base[i * step];
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint32_t lo = i >= radius ? i - radius : 0;
      const std::uint32_t hi = std::min<std::uint64_t>(std::uint64_t{i} + radius + 1, length);
      // Dividing by the real window size keeps the borders from darkening. Values 0, 0, 90, 0 with
      // radius 1 become 0, 30, 30, 45, the last one averaged over two values.
      base[i * step] = static_cast<std::uint8_t>((prefix[hi] - prefix[lo]) / (hi - lo));
    }
  }
}

CoverageMask shifted(const CoverageMask& mask, std::int32_t dx, std::int32_t dy) {
  CoverageMask out{std::vector<std::uint8_t>(mask.values.size()), mask.width, mask.height};
  for (std::int64_t y = 0; y < mask.height; ++y) {
    // Each target pixel looks back to its source: with dx = 2, column 5 reads column 3, and
    // columns 0 and 1 keep their initial 0.
    const std::int64_t sy = y - dy;
    if (sy < 0 || sy >= mask.height) continue;
    for (std::int64_t x = 0; x < mask.width; ++x) {
      const std::int64_t sx = x - dx;
      if (sx < 0 || sx >= mask.width) continue;
      out.values[static_cast<std::size_t>(y * mask.width + x)] =
          mask.values[static_cast<std::size_t>(sy * mask.width + sx)];
    }
  }
  return out;
}

CoverageMask dilated(const CoverageMask& mask, float radius) {
  struct Offset {
    std::int32_t dx, dy;
  };
  const auto k = static_cast<std::int32_t>(std::ceil(radius));
  std::vector<Offset> disk;
  for (std::int32_t dy = -k; dy <= k; ++dy) {
    for (std::int32_t dx = -k; dx <= k; ++dx) {
      // Radius 1 keeps 5 offsets, a plus shape; radius 1.5 keeps 9, as the diagonal is about 1.41.
      // Radius 0 keeps the centre alone and so copies the mask.
      if (std::sqrt(float(dx * dx + dy * dy)) <= radius) disk.push_back({dx, dy});
    }
  }
  CoverageMask out{std::vector<std::uint8_t>(mask.values.size()), mask.width, mask.height};
  const auto w = static_cast<std::int64_t>(mask.width), h = static_cast<std::int64_t>(mask.height);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t best = 0;
      for (const Offset& o : disk) {
        const std::int64_t sx = x + o.dx, sy = y + o.dy;
        if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
        best = std::max(best, mask.values[static_cast<std::size_t>(sy * w + sx)]);
        // No coverage can exceed 255, so the rest of the disk can't change the result.
        if (best == 255) break;
      }
      out.values[static_cast<std::size_t>(y * w + x)] = best;
    }
  }
  return out;
}

void composite_mask(std::vector<std::uint8_t>& picture, const CoverageMask& mask,
                    SubtitleColor color) {
  // The picture must hold four bytes for each mask value, as both are walked with one index.
  for (std::size_t i = 0; i < mask.values.size(); ++i) {
    const std::uint32_t m = mask.values[i];
    if (m == 0) continue;
    const std::uint32_t sa = m * color[3] / 255;
    if (sa == 0) continue;
    std::uint8_t* p = picture.data() + i * 4;
    for (int c = 0; c < 3; ++c) {
      // With sa = 128, a channel of 255 over a stored 100 gives 128 + 49 = 177. The stored value
      // isn't multiplied by its own alpha, since it already is premultiplied.
      p[c] =
          static_cast<std::uint8_t>(std::min(sa * color[c] / 255 + p[c] * (255 - sa) / 255, 255u));
    }
    p[3] = static_cast<std::uint8_t>(std::min(sa + p[3] * (255 - sa) / 255, 255u));
  }
}

void apply_opacity(std::vector<std::uint8_t>& picture, float opacity) {
  // NaN counts as 0 and so clears the picture.
  const float o = std::clamp(std::isnan(opacity) ? 0.0f : opacity, 0.0f, 1.0f);
  if (o >= 1) return;
  const auto factor = static_cast<std::uint32_t>(std::lround(o * 255));
  // Adding 127 rounds to the nearest value: at opacity 0.5 the factor is 128, and 255 becomes 128.
  for (std::uint8_t& v : picture) v = static_cast<std::uint8_t>((v * factor + 127) / 255);
}

}  // namespace rk::hud
