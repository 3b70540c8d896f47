/*
 * Converts planar YUV pictures, or planar G, B and R under the identity matrix, to opaque RGBA8.
 * Every plane is measured against its buffer before the output is allocated, and the row code
 * relies on that, doing no bounds checks of its own. The matrix, depth and range are then turned
 * once into integer weights, which the scalar and AVX2 rows share so that both give the same
 * bytes. The sample type, one or two bytes, is a template parameter picked once a picture.
 */
#include "rk-decode/yuv_to_rgba.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace rk::decode {
namespace {

// Right shifts that turn a pixel position into a chroma position, by axis: 1 halves it, 0 keeps
// it.
struct Subsampling {
  int x = 0;
  int y = 0;
};

// 4:4:4 and 4:0:0 both land in the default; for 4:0:0 the shifts do not matter, as its chroma
// planes are not read.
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

// Divides by 2^shift rounding up, so that an odd last pixel still has a chroma sample: 5 at shift
// 1 gives 3. The sum is taken in 64 bits so that a value near the 32-bit limit does not wrap.
std::uint32_t ceil_shift(std::uint32_t v, int shift) {
  return static_cast<std::uint32_t>((std::uint64_t{v} + (1u << shift) - 1) >> shift);
}

// The conversion in fixed point: every term below is the channel's share scaled by 255 x 2^20,
// so one shift, with rounding, gives the byte. 20 fraction bits keep the weights' rounding far
// below a byte step even for 12-bit samples, and every sum inside 31 bits (at most about
// 2.2 x 255 x 2^20); samples are first held to the depth's largest code.
constexpr int kShift = 20;
// Added before the shift by kShift, it makes the shift round to nearest instead of down.
constexpr std::int32_t kHalf = 1 << (kShift - 1);
constexpr std::int32_t kFullScale = 255 << kShift;

struct FixedWeights {
  std::int32_t max_code;
  std::int32_t luma_offset;  // the code of black
  std::int32_t luma_mul;     // 255 x 2^20 / (the codes from black to white)
  std::int32_t chroma_mid;   // the code of no colour
  std::int32_t r_from_v, g_from_v, g_from_u, b_from_u;
};

std::int32_t fixed(double v) { return static_cast<std::int32_t>(std::lround(v * kFullScale)); }

// Needs bits of 8 or more, as unit is a shift by bits - 8. For 10-bit limited range unit is 4:
// black is code 64, white 64 + 876 = 940, chroma spans 896 codes around 512.
FixedWeights weights_for(int bits, bool full_range, YuvMatrix m) {
  const int max_code = (1 << bits) - 1;
  const int unit = 1 << (bits - 8);
  const double chroma_scale = full_range ? max_code : 224.0 * unit;
  // Chroma divided by its span runs from -0.5 to 0.5, hence the factor 2. With Kr 0.299 and Kb
  // 0.114 these come to 1.402 and 1.772.
  const double cr_to_r = 2 * (1 - double{m.kr});
  const double cb_to_b = 2 * (1 - double{m.kb});
  const double kg = 1 - double{m.kr} - double{m.kb};
  FixedWeights w{};
  w.max_code = max_code;
  w.luma_offset = full_range ? 0 : 16 * unit;
  w.luma_mul = fixed(1.0 / (full_range ? max_code : 219.0 * unit));
  w.chroma_mid = 1 << (bits - 1);
  // The identity matrix leaves the four chroma weights at zero; its planes go through the luma
  // weights alone.
  if (!m.identity) {
    // G = (Y - Kr R - Kb B) / Kg with the unclamped R and B, expanded into its chroma terms.
    w.r_from_v = fixed(cr_to_r / chroma_scale);
    w.b_from_u = fixed(cb_to_b / chroma_scale);
    w.g_from_v = fixed(-m.kr * cr_to_r / kg / chroma_scale);
    w.g_from_u = fixed(-m.kb * cb_to_b / kg / chroma_scale);
  }
  return w;
}

// Two-byte samples are put together from single bytes, low byte first, so rows need no alignment.
// The cap at max_code keeps stray bits above the depth from pushing later products out of 32 bits.
template <typename Sample>
std::int32_t sample_at(const std::uint8_t* row, std::uint32_t x, std::int32_t max_code) {
  std::int32_t v;
  if constexpr (sizeof(Sample) == 1) {
    v = row[x];
  } else {
    v = row[2 * x] | (row[2 * x + 1] << 8);
  }
  return std::min(v, max_code);
}

// Normalised luma (held to 0..1), scaled.
inline std::int32_t luma_term(std::int32_t code, const FixedWeights& w) {
  // Limited range allows codes outside black to white: 8-bit code 10 gives a negative product,
  // held to 0, and 240 is held to full scale. This happens before chroma is added, so the vector
  // code must clamp at the same point.
  return std::clamp((code - w.luma_offset) * w.luma_mul, 0, kFullScale);
}

// Chroma can carry a channel below 0 or above 255, so the clamp comes after the shift, which keeps
// the sign of negative sums.
inline std::uint8_t to_byte(std::int32_t scaled) {
  return static_cast<std::uint8_t>(std::clamp((scaled + kHalf) >> kShift, 0, 255));
}

// One row of the pictures that have a matrix, from pixel `from` on; without chroma rows
// (4:0:0) the colour terms are zero.
struct RowPlanes {
  const std::uint8_t* luma;
  const std::uint8_t* u;  // null for 4:0:0
  const std::uint8_t* v;
  std::uint32_t width;
  int shift_x;
};

// Both x and out count from the start of the row, whatever `from` is, so a caller finishing a row
// passes the same out pointer. Worked example, 8-bit full range with Kr 0.299 and Kb 0.114: Y 76,
// U 85, V 255 gives u -43 and v 127, so R is 76 + 127 x 1.402 = 254, while G and B round to 0.
template <typename Sample>
void matrix_row(const RowPlanes& row, std::uint32_t from, const FixedWeights& w,
                std::uint8_t* out) {
  for (std::uint32_t x = from; x < row.width; ++x) {
    const std::int32_t luma = luma_term(sample_at<Sample>(row.luma, x, w.max_code), w);
    std::int32_t u = 0, v = 0;
    if (row.u) {
      // The nearest chroma sample is repeated, not interpolated: with shift_x 1, pixels 6 and 7
      // both read sample 3.
      u = sample_at<Sample>(row.u, x >> row.shift_x, w.max_code) - w.chroma_mid;
      v = sample_at<Sample>(row.v, x >> row.shift_x, w.max_code) - w.chroma_mid;
    }
    out[4 * x] = to_byte(luma + v * w.r_from_v);
    out[4 * x + 1] = to_byte(luma + v * w.g_from_v + u * w.g_from_u);
    out[4 * x + 2] = to_byte(luma + u * w.b_from_u);
    out[4 * x + 3] = 255;
  }
}

bool have_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// N samples (8, or 4 of a subsampled chroma row) widened to 32-bit lanes.
template <typename Sample, int N>
__attribute__((target("avx2"), always_inline)) inline __m256i load_samples(const std::uint8_t* at) {
  if constexpr (sizeof(Sample) == 1) {
    if constexpr (N == 8) {
      return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
    } else {
      // Copies exactly four bytes, so the load does not run past the end of a short chroma row.
      std::int32_t bits;
      std::memcpy(&bits, at, 4);
      return _mm256_cvtepu8_epi32(_mm_cvtsi32_si128(bits));
    }
  } else {
    if constexpr (N == 8) {
      return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    } else {
      return _mm256_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
    }
  }
}

// Scaled channel values to 0..255, rounded.
__attribute__((target("avx2"), always_inline)) inline __m256i channel_byte(__m256i scaled) {
  const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(scaled, _mm256_set1_epi32(kHalf)), kShift);
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The same arithmetic as matrix_row, eight pixels at a time; the tail goes through matrix_row.
template <typename Sample>
__attribute__((target("avx2"))) void matrix_row_avx2(const RowPlanes& row, const FixedWeights& w,
                                                     std::uint8_t* out) {
  const __m256i max_code = _mm256_set1_epi32(w.max_code);
  const __m256i offset = _mm256_set1_epi32(w.luma_offset);
  const __m256i mul = _mm256_set1_epi32(w.luma_mul);
  const __m256i full = _mm256_set1_epi32(kFullScale);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mid = _mm256_set1_epi32(w.chroma_mid);
  const __m256i r_v = _mm256_set1_epi32(w.r_from_v);
  const __m256i g_v = _mm256_set1_epi32(w.g_from_v);
  const __m256i g_u = _mm256_set1_epi32(w.g_from_u);
  const __m256i b_u = _mm256_set1_epi32(w.b_from_u);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // Repeats each of four chroma samples for two neighbouring pixels, the vector form of x >> 1.
  const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  constexpr int kBytes = sizeof(Sample);
  // Locals, so that the stores to out need not reload them.
  const std::uint8_t* const luma_row = row.luma;
  const std::uint8_t* const u_row = row.u;
  const std::uint8_t* const v_row = row.v;
  const std::uint32_t width = row.width;
  const bool halved = row.shift_x != 0;
  std::uint32_t x = 0;
  // Whole blocks of eight only, so no load or store passes the row's end. x stays a multiple of 8,
  // which makes x >> 1 exact for the four chroma samples of a block.
  for (; x + 8 <= width; x += 8) {
    __m256i luma = _mm256_min_epi32(load_samples<Sample, 8>(luma_row + x * kBytes), max_code);
    luma = _mm256_mullo_epi32(_mm256_sub_epi32(luma, offset), mul);
    luma = _mm256_min_epi32(_mm256_max_epi32(luma, zero), full);
    __m256i r = luma, g = luma, b = luma;
    if (u_row) {
      __m256i u, v;
      if (halved) {
        const std::uint32_t cx = (x >> 1) * kBytes;
        u = _mm256_permutevar8x32_epi32(load_samples<Sample, 4>(u_row + cx), pairs);
        v = _mm256_permutevar8x32_epi32(load_samples<Sample, 4>(v_row + cx), pairs);
      } else {
        u = load_samples<Sample, 8>(u_row + x * kBytes);
        v = load_samples<Sample, 8>(v_row + x * kBytes);
      }
      u = _mm256_sub_epi32(_mm256_min_epi32(u, max_code), mid);
      v = _mm256_sub_epi32(_mm256_min_epi32(v, max_code), mid);
      r = _mm256_add_epi32(r, _mm256_mullo_epi32(v, r_v));
      g = _mm256_add_epi32(
          g, _mm256_add_epi32(_mm256_mullo_epi32(v, g_v), _mm256_mullo_epi32(u, g_u)));
      b = _mm256_add_epi32(b, _mm256_mullo_epi32(u, b_u));
    }
    // R sits in the lowest byte of each lane and alpha in the highest, which little-endian storage
    // writes out as R, G, B, A.
    const __m256i pixels =
        _mm256_or_si256(_mm256_or_si256(channel_byte(r), _mm256_slli_epi32(channel_byte(g), 8)),
                        _mm256_or_si256(_mm256_slli_epi32(channel_byte(b), 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), pixels);
  }
  // For a width of 21 the loop covers pixels 0 to 15 and this call 16 to 20; a row narrower than
  // eight is done here entirely.
  matrix_row<Sample>(row, x, w, out);
}

template <typename Sample>
void convert(const YuvPicture& p, YuvMatrix m, bool full_range, bool vector_kernels,
             std::uint8_t* out) {
  const Subsampling sub = subsampling_of(p.layout);
  const bool has_chroma = p.layout != ChromaLayout::I400;
  const FixedWeights w = weights_for(p.bits, full_range, m);
  for (std::uint32_t y = 0; y < p.height; ++y, out += std::size_t{p.width} * 4) {
    // With 4:2:0, luma rows 4 and 5 both take chroma row 2.
    const std::uint32_t chroma_y = y >> sub.y;
    const RowPlanes row{p.planes[0].data + y * p.planes[0].stride,
                        has_chroma ? p.planes[1].data + chroma_y * p.planes[1].stride : nullptr,
                        has_chroma ? p.planes[2].data + chroma_y * p.planes[2].stride : nullptr,
                        p.width, sub.x};
    if (m.identity) {  // 4:4:4 only: the planes hold G, B and R
      for (std::uint32_t x = 0; x < p.width; ++x) {
        // R comes from the third plane, G from the first and B from the second. All three use the
        // luma scaling, so limited range is expanded here too.
        out[4 * x] = to_byte(luma_term(sample_at<Sample>(row.v, x, w.max_code), w));
        out[4 * x + 1] = to_byte(luma_term(sample_at<Sample>(row.luma, x, w.max_code), w));
        out[4 * x + 2] = to_byte(luma_term(sample_at<Sample>(row.u, x, w.max_code), w));
        out[4 * x + 3] = 255;
      }
    } else if (vector_kernels) {
      matrix_row_avx2<Sample>(row, w, out);
    } else {
      matrix_row<Sample>(row, 0, w, out);
    }
  }
}

}  // namespace

// Gives the weights of red and blue; green's is what remains to 1. Codes without a case give
// nullopt, leaving the choice of a substitute or an error to the caller.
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

std::expected<PixelBuffer, std::string> yuv_to_rgba(const YuvPicture& picture, YuvMatrix matrix,
                                                    bool full_range) {
  return detail::yuv_to_rgba_with(detail::YuvKernels::Best, picture, matrix, full_range);
}

std::expected<PixelBuffer, std::string> detail::yuv_to_rgba_with(YuvKernels kernels,
                                                                 const YuvPicture& p,
                                                                 YuvMatrix matrix,
                                                                 bool full_range) {
  // The identity rows read all three planes at full resolution, so any other layout would run past
  // the chroma planes or meet null ones.
  if (matrix.identity && p.layout != ChromaLayout::I444) {
    return std::unexpected(std::string("yuv: identity matrix requires 4:4:4"));
  }
  const Subsampling sub = subsampling_of(p.layout);
  const std::uint64_t sample_bytes = p.bits > 8 ? 2 : 1;
  // The chroma planes of a 4:0:0 picture are neither checked here nor read later.
  const int plane_count = p.layout == ChromaLayout::I400 ? 1 : 3;
  for (int i = 0; i < plane_count; ++i) {
    const YuvPlane& plane = p.planes[i];
    const std::uint64_t columns = i == 0 ? p.width : ceil_shift(p.width, sub.x);
    const std::uint64_t rows = i == 0 ? p.height : ceil_shift(p.height, sub.y);
    const std::uint64_t row_bytes = columns * sample_bytes;
    // The last row needs only its samples, not a full stride: 4 rows of 6 bytes at stride 8 fit in
    // 3 x 8 + 6 = 30 bytes.
    for (std::uint64_t r = 0; r < rows; ++r) {
      // Dividing the limit tests the product before it is formed; row 0 is left out because it
      // would divide by zero.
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
  // Any kernel choice other than Best gets the scalar rows, as does a processor without AVX2.
  const bool vector_kernels = kernels == detail::YuvKernels::Best && have_avx2();
  if (sample_bytes == 1) {
    convert<std::uint8_t>(p, matrix, full_range, vector_kernels, out.data());
  } else {
    convert<std::uint16_t>(p, matrix, full_range, vector_kernels, out.data());
  }
  return out;
}

}  // namespace rk::decode
