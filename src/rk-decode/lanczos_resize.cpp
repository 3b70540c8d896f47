#include "rk-decode/lanczos_resize.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace rk::decode {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -kLobes && x < kLobes) ? sinc(x) * sinc(x / kLobes) : 0.0; }

// The filter of one axis: for every output sample the first source sample and its weights.
struct Filter {
  std::uint32_t taps = 0;            // the widest window of any output sample
  std::vector<std::uint32_t> start;  // first source sample of each output
  std::vector<std::uint32_t> count;  // samples used by each output
  std::vector<double> weights;       // out x taps, normalised to sum 1
};

Filter make_filter(std::uint32_t in, std::uint32_t out) {
  Filter f;
  const double scale = static_cast<double>(in) / out;
  const double widen = std::max(scale, 1.0);
  const double support = kLobes * widen;
  f.taps = static_cast<std::uint32_t>(std::min<double>(std::ceil(support) * 2 + 1, in));
  f.start.resize(out);
  f.count.resize(out);
  f.weights.assign(static_cast<std::size_t>(out) * f.taps, 0.0);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    const auto lo = std::max<std::int64_t>(static_cast<std::int64_t>(centre - support + 0.5), 0);
    const auto hi = std::min<std::int64_t>(static_cast<std::int64_t>(centre + support + 0.5), in);
    const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hi - lo, 1, f.taps));
    const auto first = static_cast<std::uint32_t>(std::min<std::int64_t>(lo, in - n));
    double* w = &f.weights[static_cast<std::size_t>(o) * f.taps];
    double sum = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      w[i] = lanczos3((first + i - centre + 0.5) / widen);
      sum += w[i];
    }
    if (sum != 0.0) {
      for (std::uint32_t i = 0; i < n; ++i) w[i] /= sum;
    } else {
      w[0] = 1.0;
    }
    f.start[o] = first;
    f.count[o] = n;
  }
  return f;
}

// Weights as 16-bit fixed point with `bits` fraction bits; every output's weights sum exactly
// to 1 << bits so that flat areas stay exact.
struct FixedFilter {
  std::uint32_t taps = 0;
  int bits = 0;
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<std::int16_t> coeffs;  // out x taps
};

FixedFilter to_fixed(const Filter& f) {
  FixedFilter q;
  q.taps = f.taps;
  q.start = f.start;
  q.count = f.count;
  double max_weight = 0.0;
  for (double w : f.weights) max_weight = std::max(max_weight, std::abs(w));
  // 16-bit coefficients, and sums of 255 x |w| x 2^bits that stay well inside 32 bits.
  q.bits = 22;
  while (q.bits > 1 && max_weight * (1 << q.bits) > 16383.0) --q.bits;
  q.coeffs.assign(f.weights.size(), 0);
  const std::int32_t one = 1 << q.bits;
  for (std::size_t o = 0; o < f.start.size(); ++o) {
    const double* w = &f.weights[o * f.taps];
    std::int16_t* c = &q.coeffs[o * f.taps];
    std::int32_t sum = 0;
    std::uint32_t biggest = 0;
    for (std::uint32_t i = 0; i < f.count[o]; ++i) {
      c[i] = static_cast<std::int16_t>(std::lround(w[i] * one));
      sum += c[i];
      if (c[i] > c[biggest]) biggest = i;
    }
    c[biggest] = static_cast<std::int16_t>(c[biggest] + (one - sum));
  }
  return q;
}

inline std::uint8_t clamp_u8(std::int32_t v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// ---- portable kernels -------------------------------------------------------------------------

void horizontal_portable(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t rows,
                         std::uint8_t* dst, const FixedFilter& f) {
  const std::uint32_t out_w = static_cast<std::uint32_t>(f.start.size());
  const std::int32_t round = 1 << (f.bits - 1);
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = src + static_cast<std::size_t>(y) * in_w * 4;
    std::uint8_t* out = dst + static_cast<std::size_t>(y) * out_w * 4;
    for (std::uint32_t o = 0; o < out_w; ++o) {
      const std::uint8_t* p = row + static_cast<std::size_t>(f.start[o]) * 4;
      const std::int16_t* c = &f.coeffs[static_cast<std::size_t>(o) * f.taps];
      std::int32_t r = round, g = round, b = round, a = round;
      for (std::uint32_t i = 0; i < f.count[o]; ++i, p += 4) {
        r += p[0] * c[i];
        g += p[1] * c[i];
        b += p[2] * c[i];
        a += p[3] * c[i];
      }
      out[o * 4 + 0] = clamp_u8(r >> f.bits);
      out[o * 4 + 1] = clamp_u8(g >> f.bits);
      out[o * 4 + 2] = clamp_u8(b >> f.bits);
      out[o * 4 + 3] = clamp_u8(a >> f.bits);
    }
  }
}

void vertical_portable(const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst,
                       const FixedFilter& f) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::int32_t round = 1 << (f.bits - 1);
  std::vector<std::int32_t> acc(stride);
  for (std::size_t o = 0; o < f.start.size(); ++o) {
    std::fill(acc.begin(), acc.end(), round);
    const std::int16_t* c = &f.coeffs[o * f.taps];
    for (std::uint32_t i = 0; i < f.count[o]; ++i) {
      const std::uint8_t* row = src + (f.start[o] + i) * stride;
      const std::int32_t w = c[i];
      for (std::size_t x = 0; x < stride; ++x) acc[x] += row[x] * w;
    }
    std::uint8_t* out = dst + o * stride;
    for (std::size_t x = 0; x < stride; ++x) out[x] = clamp_u8(acc[x] >> f.bits);
  }
}

// ---- AVX2 kernels -----------------------------------------------------------------------------

bool have_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// The horizontal weights laid out for the AVX2 kernel: each output reads groups of 8 source
// pixels from `window`; per group two vectors hold the weight pairs in the order the pixel
// shuffle produces them (pixels 0,1 | 4,5 and 2,3 | 6,7 of the group).
struct AvxHorizontal {
  std::uint32_t groups = 0;
  std::vector<std::uint32_t> window;
  struct alignas(32) Lane {
    std::int16_t c[16];
  };
  std::vector<Lane> weights;  // out x groups x 2
};

bool make_avx_horizontal(const FixedFilter& f, std::uint32_t in_w, AvxHorizontal& h) {
  h.groups = (f.taps + 7) / 8;
  const std::uint32_t span = h.groups * 8;
  if (span > in_w) return false;
  const std::size_t out_w = f.start.size();
  h.window.resize(out_w);
  h.weights.resize(out_w * h.groups * 2);
  std::vector<std::int16_t> padded(span);
  for (std::size_t o = 0; o < out_w; ++o) {
    const std::uint32_t window = std::min(f.start[o], in_w - span);
    h.window[o] = window;
    std::fill(padded.begin(), padded.end(), 0);
    for (std::uint32_t i = 0; i < f.count[o]; ++i) {
      padded[f.start[o] - window + i] = f.coeffs[o * f.taps + i];
    }
    for (std::uint32_t g = 0; g < h.groups; ++g) {
      const std::int16_t* c = &padded[g * 8];
      auto pair = [](std::int16_t a, std::int16_t b) {
        return static_cast<int>(static_cast<std::uint16_t>(a) |
                                (static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16));
      };
      const __m128i w01 = _mm_set1_epi32(pair(c[0], c[1]));
      const __m128i w23 = _mm_set1_epi32(pair(c[2], c[3]));
      const __m128i w45 = _mm_set1_epi32(pair(c[4], c[5]));
      const __m128i w67 = _mm_set1_epi32(pair(c[6], c[7]));
      std::memcpy(&h.weights[(o * h.groups + g) * 2 + 0], &w01, 16);
      std::memcpy(reinterpret_cast<char*>(&h.weights[(o * h.groups + g) * 2 + 0]) + 16, &w45, 16);
      std::memcpy(&h.weights[(o * h.groups + g) * 2 + 1], &w23, 16);
      std::memcpy(reinterpret_cast<char*>(&h.weights[(o * h.groups + g) * 2 + 1]) + 16, &w67, 16);
    }
  }
  return true;
}

__attribute__((target("avx2"))) void horizontal_avx2(const std::uint8_t* src, std::uint32_t in_w,
                                                     std::uint32_t rows, std::uint8_t* dst,
                                                     const FixedFilter& f, const AvxHorizontal& h) {
  const std::uint32_t out_w = static_cast<std::uint32_t>(f.start.size());
  // Per 128-bit lane of 4 pixels: r0 r1 g0 g1 b0 b1 a0 a1 | r2 r3 g2 g3 b2 b3 a2 a3.
  const __m256i shuffle = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0,
                                           4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i zero = _mm256_setzero_si256();
  const __m128i round = _mm_set1_epi32(1 << (f.bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(f.bits);
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = src + static_cast<std::size_t>(y) * in_w * 4;
    std::uint8_t* out = dst + static_cast<std::size_t>(y) * out_w * 4;
    const auto* w = reinterpret_cast<const __m256i*>(h.weights.data());
    for (std::uint32_t o = 0; o < out_w; ++o) {
      const std::uint8_t* p = row + static_cast<std::size_t>(h.window[o]) * 4;
      __m256i acc = zero;
      for (std::uint32_t g = 0; g < h.groups; ++g, p += 32, w += 2) {
        const __m256i px =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), shuffle);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), w[0]));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), w[1]));
      }
      __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
      sum = _mm_sra_epi32(_mm_add_epi32(sum, round), shift);
      sum = _mm_packs_epi32(sum, sum);
      sum = _mm_packus_epi16(sum, sum);
      const int pixel = _mm_cvtsi128_si32(sum);
      std::memcpy(out + static_cast<std::size_t>(o) * 4, &pixel, 4);
    }
  }
}

__attribute__((target("avx2"))) void vertical_avx2(const std::uint8_t* src, std::uint32_t width,
                                                   std::uint8_t* dst, const FixedFilter& f) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t vector_end = stride / 32 * 32;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi32(1 << (f.bits - 1));
  const __m128i shift = _mm_cvtsi32_si128(f.bits);
  for (std::size_t o = 0; o < f.start.size(); ++o) {
    const std::int16_t* c = &f.coeffs[o * f.taps];
    const std::uint32_t n = f.count[o];
    const std::uint8_t* first = src + f.start[o] * stride;
    std::uint8_t* out = dst + o * stride;
    for (std::size_t x = 0; x < vector_end; x += 32) {
      __m256i a0 = round, a1 = round, a2 = round, a3 = round;
      const std::uint8_t* row = first + x;
      std::uint32_t i = 0;
      for (; i + 1 < n; i += 2, row += 2 * stride) {
        const __m256i w = _mm256_set1_epi32(static_cast<int>(
            static_cast<std::uint16_t>(c[i]) |
            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(c[i + 1])) << 16)));
        const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + stride));
        const __m256i lo = _mm256_unpacklo_epi8(r0, r1);
        const __m256i hi = _mm256_unpackhi_epi8(r0, r1);
        a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
        a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
        a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
        a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
      }
      if (i < n) {
        const __m256i w = _mm256_set1_epi32(static_cast<std::uint16_t>(c[i]));
        const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        const __m256i lo = _mm256_unpacklo_epi8(r0, zero);
        const __m256i hi = _mm256_unpackhi_epi8(r0, zero);
        a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(lo, zero), w));
        a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(lo, zero), w));
        a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(hi, zero), w));
        a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(hi, zero), w));
      }
      a0 = _mm256_sra_epi32(a0, shift);
      a1 = _mm256_sra_epi32(a1, shift);
      a2 = _mm256_sra_epi32(a2, shift);
      a3 = _mm256_sra_epi32(a3, shift);
      const __m256i packed =
          _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    // The last bytes of a row that do not fill a vector.
    for (std::size_t x = vector_end; x < stride; ++x) {
      std::int32_t acc = 1 << (f.bits - 1);
      for (std::uint32_t i = 0; i < n; ++i) acc += first[i * stride + x] * c[i];
      out[x] = clamp_u8(acc >> f.bits);
    }
  }
}

// ---- alpha ------------------------------------------------------------------------------------

bool all_opaque(std::span<const std::uint8_t> pixels) {
  std::uint8_t all = 0xFF;
  for (std::size_t i = 3; i < pixels.size(); i += 4) all &= pixels[i];
  return all == 0xFF;
}

inline std::uint8_t mul_div255(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t t = c * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

void premultiply(std::span<const std::uint8_t> in, std::uint8_t* out) {
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const std::uint32_t a = in[i + 3];
    out[i + 0] = mul_div255(in[i + 0], a);
    out[i + 1] = mul_div255(in[i + 1], a);
    out[i + 2] = mul_div255(in[i + 2], a);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
}

void unpremultiply(std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::uint32_t a = px[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      px[i] = px[i + 1] = px[i + 2] = 0;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      px[i + k] =
          static_cast<std::uint8_t>(std::min<std::uint32_t>((px[i + k] * 255 + a / 2) / a, 255));
    }
  }
}

// ---- passes -----------------------------------------------------------------------------------

void run_horizontal(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t rows,
                    std::uint8_t* dst, std::uint32_t out_w, bool avx2) {
  const FixedFilter f = to_fixed(make_filter(in_w, out_w));
  AvxHorizontal h;
  if (avx2 && make_avx_horizontal(f, in_w, h)) {
    horizontal_avx2(src, in_w, rows, dst, f, h);
  } else {
    horizontal_portable(src, in_w, rows, dst, f);
  }
}

void run_vertical(const std::uint8_t* src, std::uint32_t width, std::uint32_t in_h,
                  std::uint8_t* dst, std::uint32_t out_h, bool avx2) {
  const FixedFilter f = to_fixed(make_filter(in_h, out_h));
  if (avx2) {
    vertical_avx2(src, width, dst, f);
  } else {
    vertical_portable(src, width, dst, f);
  }
}

std::string check_sizes(std::size_t length, std::uint32_t width, std::uint32_t height,
                        std::uint32_t out_width, std::uint32_t out_height,
                        std::size_t bytes_per_pixel) {
  if (width == 0 || height == 0 || out_width == 0 || out_height == 0) {
    return "image and target sizes must not be zero";
  }
  if (static_cast<std::uint64_t>(width) * height * bytes_per_pixel != length) {
    return "Size of buffer is smaller than required";
  }
  return {};
}

}  // namespace

namespace detail {

std::expected<std::vector<std::uint8_t>, std::string> resize_rgba8_with(
    ResizeKernels kernels, std::span<const std::uint8_t> pixels, std::uint32_t width,
    std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height, AlphaHint alpha) {
  if (auto problem = check_sizes(pixels.size(), width, height, out_width, out_height, 4);
      !problem.empty()) {
    return std::unexpected(std::move(problem));
  }
  const bool avx2 = kernels == ResizeKernels::Best && have_avx2();
  const bool opaque = alpha == AlphaHint::Opaque || all_opaque(pixels);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width) * out_height * 4);
  if (out_width == width && out_height == height) {
    std::memcpy(out.data(), pixels.data(), pixels.size());
    return out;
  }

  std::unique_ptr<std::uint8_t[]> premultiplied;
  const std::uint8_t* src = pixels.data();
  if (!opaque) {
    premultiplied.reset(new std::uint8_t[pixels.size()]);
    premultiply(pixels, premultiplied.get());
    src = premultiplied.get();
  }

  if (out_height == height) {
    run_horizontal(src, width, height, out.data(), out_width, avx2);
  } else if (out_width == width) {
    run_vertical(src, width, height, out.data(), out_height, avx2);
  } else {
    // Run the cheaper order: the first pass shrinks the work of the second.
    const double taps_h = std::max(1.0, 6.0 * width / out_width);
    const double taps_v = std::max(1.0, 6.0 * height / out_height);
    const double cost_hv = static_cast<double>(height) * out_width * taps_h +
                           static_cast<double>(out_height) * out_width * taps_v;
    const double cost_vh = static_cast<double>(out_height) * width * taps_v +
                           static_cast<double>(out_height) * out_width * taps_h;
    if (cost_hv <= cost_vh) {
      std::unique_ptr<std::uint8_t[]> mid(
          new std::uint8_t[static_cast<std::size_t>(out_width) * height * 4]);
      run_horizontal(src, width, height, mid.get(), out_width, avx2);
      run_vertical(mid.get(), out_width, height, out.data(), out_height, avx2);
    } else {
      std::unique_ptr<std::uint8_t[]> mid(
          new std::uint8_t[static_cast<std::size_t>(width) * out_height * 4]);
      run_vertical(src, width, height, mid.get(), out_height, avx2);
      run_horizontal(mid.get(), width, out_height, out.data(), out_width, avx2);
    }
  }
  if (!opaque) unpremultiply(out);
  return out;
}

}  // namespace detail

std::expected<std::vector<std::uint8_t>, std::string> resize_rgba8(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    std::uint32_t out_width, std::uint32_t out_height, AlphaHint alpha) {
  return detail::resize_rgba8_with(detail::ResizeKernels::Best, pixels, width, height, out_width,
                                   out_height, alpha);
}

std::expected<std::vector<float>, std::string> resize_rgba32f(std::span<const float> pixels,
                                                              std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::uint32_t out_width,
                                                              std::uint32_t out_height) {
  if (auto problem = check_sizes(pixels.size(), width, height, out_width, out_height, 4);
      !problem.empty()) {
    return std::unexpected(std::move(problem));
  }
  // Premultiplied copy, horizontal pass, vertical pass, divide alpha out.
  std::vector<float> src(pixels.begin(), pixels.end());
  for (std::size_t i = 0; i < src.size(); i += 4) {
    for (int k = 0; k < 3; ++k) src[i + k] *= src[i + 3];
  }
  const Filter fh = make_filter(width, out_width);
  std::vector<float> mid(static_cast<std::size_t>(out_width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* row = &src[static_cast<std::size_t>(y) * width * 4];
    float* out = &mid[static_cast<std::size_t>(y) * out_width * 4];
    for (std::uint32_t o = 0; o < out_width; ++o) {
      const double* w = &fh.weights[static_cast<std::size_t>(o) * fh.taps];
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t i = 0; i < fh.count[o]; ++i) {
        const float* p = row + static_cast<std::size_t>(fh.start[o] + i) * 4;
        for (int k = 0; k < 4; ++k) acc[k] += p[k] * static_cast<float>(w[i]);
      }
      std::memcpy(out + static_cast<std::size_t>(o) * 4, acc, sizeof acc);
    }
  }
  const Filter fv = make_filter(height, out_height);
  const std::size_t stride = static_cast<std::size_t>(out_width) * 4;
  std::vector<float> out(stride * out_height, 0.0f);
  for (std::uint32_t o = 0; o < out_height; ++o) {
    const double* w = &fv.weights[static_cast<std::size_t>(o) * fv.taps];
    float* dst = &out[o * stride];
    for (std::uint32_t i = 0; i < fv.count[o]; ++i) {
      const float* row = &mid[(fv.start[o] + i) * stride];
      const float wi = static_cast<float>(w[i]);
      for (std::size_t x = 0; x < stride; ++x) dst[x] += row[x] * wi;
    }
  }
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const float a = out[i + 3];
    for (int k = 0; k < 3; ++k) out[i + k] = a > 0.0f ? out[i + k] / a : 0.0f;
  }
  return out;
}

}  // namespace rk::decode
