/*
 * Resizes RGBA8 images with two one-dimensional passes while the source rows are still arriving.
 * push gathers rows into blocks, run_block filters each block horizontally into the ring of 16-bit
 * rows, and emit_ready_rows then filters vertically every output whose source window is complete,
 * straight into its place in out_. rows_in_ and rows_out_ tie the stages together: the first says
 * what the ring has received, the second which output comes next. The AVX2 and portable branches
 * must round, saturate and order their additions alike, so a change to one needs the same change
 * in the other.
 */
#include "rk-decode/row_resampler.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rk-decode/lanczos_filter.h"
#include "rk-decode/premultiplied_alpha.h"

namespace rk::decode {
namespace {

// A full sample is 255 << 6 = 16320, which leaves an int16 about twice the range needed, so the
// overshoot of the negative filter lobes survives until the final clamp.
constexpr int kFraction = 6;  // fraction bits of the samples between the passes
// 64 values, or 128 bytes: exactly four AVX2 vectors.
constexpr std::size_t kColumn = RowResampler::kBlockRows * 4;  // int16 values in one column

// The function-local static asks the processor once, and its initialisation is thread-safe.
bool have_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// The scalar forms of the vector operations, so both paths give the same values.
inline std::int16_t saturate16(std::int32_t v) {
  // Matches the saturating vector add. Saturating sums depend on the order of their terms, so both
  // paths add the taps from first to last.
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}
// Rounds to nearest: 16320 times a weight of 16384 (one half) gives 8160. The one product that
// would not fit, -32768 times -32768, cannot occur because make_axis keeps weights at -32767 or
// above.
inline std::int16_t mul_q15(std::int16_t sample, std::int16_t weight) {  // vpmulhrsw
  return static_cast<std::int16_t>((static_cast<std::int32_t>(sample) * weight + 0x4000) >> 15);
}
// Both halves of the word hold the same weight; the cast brings back the sign of the low one.
inline std::int16_t weight_of(std::uint32_t pair) {
  return static_cast<std::int16_t>(pair & 0xFFFF);
}
// 8160 (127.5) becomes 8192 >> 6 = 128. The cap at 32767 copies the saturating add of the vector
// code, and negative undershoot ends as 0.
inline std::uint8_t to_byte(std::int16_t v) {  // adds 32, shift right 6, pack unsigned
  const std::int32_t rounded = std::min<std::int32_t>(v + (1 << (kFraction - 1)), 32767);
  return static_cast<std::uint8_t>(std::clamp(rounded >> kFraction, 0, 255));
}

// ---- portable ---------------------------------------------------------------------------------

void horizontal_row_portable(const std::uint8_t* row, const std::uint32_t* start,
                             const std::uint32_t* count, const std::uint32_t* weights,
                             std::uint32_t taps, std::uint32_t out_w, std::int16_t* out) {
  for (std::uint32_t o = 0; o < out_w; ++o) {
    // Windows are given in pixels, hence the factor 4, while weights lie in fixed runs of taps
    // words per output, of which only the first count[o] are used.
    const std::uint8_t* p = row + static_cast<std::size_t>(start[o]) * 4;
    const std::uint32_t* w = weights + static_cast<std::size_t>(o) * taps;
    for (int ch = 0; ch < 4; ++ch) {
      std::int16_t acc = 0;
      for (std::uint32_t i = 0; i < count[o]; ++i) {
        const auto sample = static_cast<std::int16_t>(p[i * 4 + ch] << kFraction);
        acc = saturate16(acc + mul_q15(sample, weight_of(w[i])));
      }
      out[static_cast<std::size_t>(o) * 4 + ch] = acc;
    }
  }
}

// Works on single values, not pixels, because all four channels share the row weights. The begin
// argument lets the vector version hand over just its unfinished tail.
void vertical_portable(const std::int16_t* const* rows, const std::uint32_t* weights,
                       std::uint32_t n, std::size_t begin, std::size_t end, std::uint8_t* out) {
  for (std::size_t x = begin; x < end; ++x) {
    std::int16_t acc = 0;
    for (std::uint32_t i = 0; i < n; ++i)
      acc = saturate16(acc + mul_q15(rows[i][x], weight_of(weights[i])));
    out[x] = to_byte(acc);
  }
}

// ---- AVX2 -------------------------------------------------------------------------------------

// A column holds 16 rows of one pixel as four vectors of four rows each, in the order the
// in-lane shuffles below give: rows 0, 1, 4, 5 | 2, 3, 6, 7 | 8, 9, 12, 13 | 10, 11, 14, 15.
// The filter treats every vector alike, so only the two turns care. Where row r of a column
// starts, in 4-value pixels.
constexpr std::size_t column_slot(std::uint32_t r) {
  // Row 6, for example, gives (0 + 1) * 4 + 2 + 0 = 6, the third place of the second vector, and
  // row 13 gives slot 11, the last of the third vector.
  return ((r / 8) * 2 + (r / 2) % 2) * 4 + ((r % 8) / 4) * 2 + r % 2;
}

// Pixels x_begin .. x_end of 16 rows into columns from `columns` on, widened to 16 bits with the
// fraction bits. Four pixels of rows j and j + 4 share a vector, so a 4 x 4 transpose within
// each 128-bit lane yields a pixel's 8 rows: no shuffle crosses lanes.
__attribute__((target("avx2"))) void rows_to_columns_avx2(const std::uint8_t* const* rows,
                                                          std::uint32_t x_begin,
                                                          std::uint32_t x_end,
                                                          std::int16_t* columns) {
  // Shifts the base so that the loops can index columns by absolute source x; the first one
  // written is still the first of the caller's buffer.
  columns -= static_cast<std::size_t>(x_begin) * kColumn;
  const __m256i zero = _mm256_setzero_si256();
  std::uint32_t x = x_begin;
  // Each load takes 16 bytes, four whole pixels, so the bound keeps reads inside x_end; the last
  // one to three pixels go through the scalar loop.
  for (; x + 4 <= x_end; x += 4) {
    for (int half = 0; half < 2; ++half) {
      const std::uint8_t* const* r = rows + half * 8;
      const std::size_t at = static_cast<std::size_t>(x) * 4;
      __m256i v[4];
      for (int j = 0; j < 4; ++j) {
        v[j] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[j] + at))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[j + 4] + at)), 1);
      }
      // Treats each pixel as one 32-bit unit. Afterwards pixel[k] holds pixel x + k of rows j = 0
      // to 3 in the low lane and of rows 4 to 7 in the high lane.
      const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]);
      const __m256i t1 = _mm256_unpackhi_epi32(v[0], v[1]);
      const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]);
      const __m256i t3 = _mm256_unpackhi_epi32(v[2], v[3]);
      const __m256i pixel[4] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
                                _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
      for (int k = 0; k < 4; ++k) {
        std::int16_t* dst = columns + (static_cast<std::size_t>(x) + k) * kColumn + half * 32;
        // Interleaving with zero widens the bytes unsigned. As it works within lanes, lo receives
        // rows 0, 1, 4, 5 of this half and hi rows 2, 3, 6, 7, which is the order column_slot
        // describes.
        const __m256i lo = _mm256_slli_epi16(_mm256_unpacklo_epi8(pixel[k], zero), kFraction);
        const __m256i hi = _mm256_slli_epi16(_mm256_unpackhi_epi8(pixel[k], zero), kFraction);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 16), hi);
      }
    }
  }
  // Must store into the same slots as the shuffles above, since the filter and the turn back
  // cannot tell which loop filled a column.
  for (; x < x_end; ++x) {
    for (std::uint32_t r = 0; r < RowResampler::kBlockRows; ++r) {
      for (int ch = 0; ch < 4; ++ch) {
        columns[static_cast<std::size_t>(x) * kColumn + column_slot(r) * 4 + ch] =
            static_cast<std::int16_t>(rows[r][static_cast<std::size_t>(x) * 4 + ch] << kFraction);
      }
    }
  }
}

// Outputs o_begin .. o_end from the columns that begin with source pixel x_begin, into columns
// from `out` on. Every tap is one multiply-add over a whole column of 16 pixels.
__attribute__((target("avx2"))) void filter_columns_avx2(
    const std::int16_t* columns, std::uint32_t x_begin, const std::uint32_t* start,
    const std::uint32_t* count, const std::uint32_t* weights, std::uint32_t taps,
    std::uint32_t o_begin, std::uint32_t o_end, std::int16_t* out) {
  out -= static_cast<std::size_t>(o_begin) * kColumn;
  for (std::uint32_t o = o_begin; o < o_end; ++o) {
    // The caller must pass only outputs whose window lies wholly in the loaded chunk: the
    // subtraction is unsigned, and a start before x_begin would wrap.
    const std::int16_t* c = columns + static_cast<std::size_t>(start[o] - x_begin) * kColumn;
    const std::uint32_t* w = weights + static_cast<std::size_t>(o) * taps;
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (std::uint32_t i = 0; i < count[o]; ++i, c += kColumn) {
      // Broadcasting the doubled word puts the same Q15 weight into all 16 lanes.
      const __m256i wi = _mm256_set1_epi32(static_cast<int>(w[i]));
      a0 = _mm256_adds_epi16(
          a0, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)), wi));
      a1 = _mm256_adds_epi16(
          a1,
          _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16)), wi));
      a2 = _mm256_adds_epi16(
          a2,
          _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32)), wi));
      a3 = _mm256_adds_epi16(
          a3,
          _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 48)), wi));
    }
    std::int16_t* d = out + static_cast<std::size_t>(o) * kColumn;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16), a1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), a2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 48), a3);
  }
}

// The filtered columns of outputs o_begin .. o_end back into the first `rows` rows of the block
// (4 x 4 transposes of pixels, vector by vector of the column).
__attribute__((target("avx2"))) void columns_to_rows_avx2(const std::int16_t* columns,
                                                          std::uint32_t o_begin,
                                                          std::uint32_t o_end, std::uint32_t rows,
                                                          std::int16_t* const* dst) {
  columns -= static_cast<std::size_t>(o_begin) * kColumn;
  std::uint32_t o = o_begin;
  for (; o + 4 <= o_end; o += 4) {
    for (std::uint32_t b = 0; b < 4; ++b) {
      // b = 0, 1, 2, 3 gives first rows 0, 2, 8, 10.
      const std::uint32_t first_row = (b / 2) * 8 + (b % 2) * 2;  // rows +0, +1, +4, +5
      // In a short last block, run_block sets only the first `rows` entries of dst, so the
      // pointers beyond them must not be touched; the check on r below does the same for single
      // rows.
      if (first_row >= rows) continue;
      __m256i a[4];
      for (int j = 0; j < 4; ++j) {
        a[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
            columns + (static_cast<std::size_t>(o) + j) * kColumn + b * 16));
      }
      // A pixel is now 64 bits wide. The unpacks pair equal rows of neighbouring pixels, and the
      // lane permutes join the pairs: 0x20 takes the low lanes (rows +0 and +1), 0x31 the high
      // lanes (rows +4 and +5).
      const __m256i t0 = _mm256_unpacklo_epi64(a[0], a[1]), t1 = _mm256_unpackhi_epi64(a[0], a[1]);
      const __m256i t2 = _mm256_unpacklo_epi64(a[2], a[3]), t3 = _mm256_unpackhi_epi64(a[2], a[3]);
      const __m256i row[4] = {
          _mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
          _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31)};
      for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint32_t r = first_row + (j / 2) * 4 + j % 2;
        if (r >= rows) continue;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst[r] + static_cast<std::size_t>(o) * 4),
                            row[j]);
      }
    }
  }
  for (; o < o_end; ++o) {
    for (std::uint32_t r = 0; r < rows; ++r) {
      // Eight bytes are one pixel of four 16-bit channels.
      std::memcpy(dst[r] + static_cast<std::size_t>(o) * 4,
                  columns + static_cast<std::size_t>(o) * kColumn + column_slot(r) * 4, 8);
    }
  }
}

// Filters the 16 values from x on, four pixels, over n rows, adding the taps in the same order as
// vertical_portable.
__attribute__((target("avx2"), always_inline)) inline __m256i vertical_sum(
    const std::int16_t* const* rows, const std::uint32_t* weights, std::uint32_t n, std::size_t x) {
  __m256i acc = _mm256_setzero_si256();
  for (std::uint32_t i = 0; i < n; ++i) {
    const __m256i w = _mm256_set1_epi32(static_cast<int>(weights[i]));
    acc = _mm256_adds_epi16(
        acc,
        _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + x)), w));
  }
  return acc;
}

// Two vectors of samples with fraction bits to 32 bytes, rounded and clamped.
__attribute__((target("avx2"), always_inline)) inline __m256i to_bytes(__m256i a, __m256i b) {
  const __m256i half = _mm256_set1_epi16(1 << (kFraction - 1));
  a = _mm256_srai_epi16(_mm256_adds_epi16(a, half), kFraction);
  b = _mm256_srai_epi16(_mm256_adds_epi16(b, half), kFraction);
  // The pack works per lane and leaves the quarters as a low, b low, a high, b high; 0xD8 swaps
  // the middle two back into order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Works down through 64, 32 and 16 values to single ones, so it never writes beyond `values`. A
// width of 30 pixels has 120 values: 64 + 32 + 16 in vectors and 8 in the scalar tail.
__attribute__((target("avx2"))) void vertical_avx2(const std::int16_t* const* rows,
                                                   const std::uint32_t* weights, std::uint32_t n,
                                                   std::size_t values, std::uint8_t* out) {
  std::size_t x = 0;
  // 64 values at a time: every weight is loaded once for four vectors.
  for (; x + 64 <= values; x += 64) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const __m256i w = _mm256_set1_epi32(static_cast<int>(weights[i]));
      const std::int16_t* r = rows[i] + x;
      a0 = _mm256_adds_epi16(
          a0, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)), w));
      a1 = _mm256_adds_epi16(
          a1, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 16)), w));
      a2 = _mm256_adds_epi16(
          a2, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 32)), w));
      a3 = _mm256_adds_epi16(
          a3, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 48)), w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), to_bytes(a0, a1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 32), to_bytes(a2, a3));
  }
  for (; x + 32 <= values; x += 32) {
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + x),
        to_bytes(vertical_sum(rows, weights, n, x), vertical_sum(rows, weights, n, x + 16)));
  }
  // Fewer than 32 values remain here, so this can happen once at most. After the reordering in
  // to_bytes the low half holds all 16 results in order.
  if (x + 16 <= values) {  // one vector of 16 values, packed with itself
    const __m256i a = vertical_sum(rows, weights, n, x);
    const __m256i packed = to_bytes(a, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
    x += 16;
  }
  vertical_portable(rows, weights, n, x, values, out);
}

// Samples with fraction bits back to bytes (the rows of a resize that keeps the height).
__attribute__((target("avx2"))) void narrow_avx2(const std::int16_t* row, std::size_t values,
                                                 std::uint8_t* out) {
  const __m256i half = _mm256_set1_epi16(1 << (kFraction - 1));
  std::size_t x = 0;
  for (; x + 32 <= values; x += 32) {
    const __m256i a = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), half),
        kFraction);
    const __m256i b = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 16)), half),
        kFraction);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  for (; x < values; ++x) out[x] = to_byte(row[x]);
}

}  // namespace

// Turns the floating-point filter into integer weights whose sum for each output is exactly 32768
// before the clamp below.
RowResampler::Axis RowResampler::make_axis(std::uint32_t in, std::uint32_t out) {
  const Filter f = make_lanczos3_filter(in, out);
  Axis a;
  a.taps = f.taps;
  a.start = f.start;
  a.count = f.count;
  a.weights.assign(f.weights.size(), 0);
  std::vector<std::int32_t> q(f.taps);
  for (std::size_t o = 0; o < f.start.size(); ++o) {
    const double* w = &f.weights[o * f.taps];
    std::int32_t sum = 0;
    std::uint32_t biggest = 0;
    for (std::uint32_t i = 0; i < f.count[o]; ++i) {
      // Rounding each weight by itself can miss the total: three weights of one third become 10923
      // each, 32769 together.
      q[i] = static_cast<std::int32_t>(std::lround(w[i] * 32768.0));
      sum += q[i];
      if (q[i] > q[biggest]) biggest = i;
    }
    // The largest weight takes the error because it is changed least in proportion; in the example
    // the first one drops to 10922. On a tie the earliest is chosen.
    q[biggest] += 32768 - sum;  // flat areas stay flat
    for (std::uint32_t i = 0; i < f.count[o]; ++i) {
      // A lone weight of 1.0 is 32768 and does not fit an int16. At 32767 a sample up to 16320
      // still comes out of mul_q15 unchanged. Going through uint16 keeps a negative weight from
      // spreading its sign into the upper half of the word.
      const auto c = static_cast<std::uint16_t>(std::clamp(q[i], -32767, 32767));
      a.weights[o * f.taps + i] = c | (static_cast<std::uint32_t>(c) << 16);
    }
  }
  return a;
}

RowResampler::RowResampler(std::uint32_t in_width, std::uint32_t in_height, std::uint32_t out_width,
                           std::uint32_t out_height, bool premultiply, bool portable)
    : in_w_(in_width),
      in_h_(in_height),
      out_w_(out_width),
      out_h_(out_height),
      premultiply_(premultiply),
      avx2_(!portable && have_avx2()) {
  // An axis that keeps its size gets no filter, and its samples pass through that stage unchanged.
  if (out_w_ != in_w_) {
    horizontal_ = make_axis(in_w_, out_w_);
    if (avx2_) {
      // A chunk holds the widest window, and comfortably more, in multiples of 8 pixels.
      chunk_ = std::min((std::max(kChunkColumns, 2 * horizontal_->taps) + 7) / 8 * 8, in_w_);
      columns_ = AlignedArray<std::int16_t>(std::size_t{chunk_} * kColumn);
      out_columns_ = AlignedArray<std::int16_t>(std::size_t{kGroupColumns} * kColumn);
    }
  }
  if (out_h_ != in_h_) {
    vertical_ = make_axis(in_h_, out_h_);
    row_pointers_.resize(vertical_->taps);
  }
  // A whole block lands in the ring before the ready output rows are emitted.
  ring_rows_ = (vertical_ ? vertical_->taps : 0) + kBlockRows;
  // cache_line_stride is given bytes, while the ring is indexed in int16 values, hence the
  // division by 2.
  ring_stride_ = cache_line_stride(std::size_t{out_w_} * 4 * sizeof(std::int16_t)) / 2;
  ring_ = AlignedArray<std::int16_t>(ring_rows_ * ring_stride_);
  block_ = AlignedArray<std::uint8_t>(std::size_t{kBlockRows} * in_w_ * 4);
  out_.resize(static_cast<std::size_t>(out_w_) * out_h_ * 4);
}

// With 18 taps the ring has 34 rows, and source row 40 lies in slot 6. If the next output is not
// ready after R rows, its window starts later than R - taps, so the next 16 rows cannot overwrite
// any row it needs.
std::int16_t* RowResampler::ring_row(std::uint32_t y) {
  return ring_.data() + (y % ring_rows_) * ring_stride_;
}

void RowResampler::push(const std::uint8_t* rows, std::uint32_t count, std::size_t stride) {
  const std::size_t row_bytes = static_cast<std::size_t>(in_w_) * 4;
  if (stride == 0) stride = row_bytes;
  // Rows beyond the source height are ignored. rows_in_ + block_fill_ never exceeds in_h_, so the
  // unsigned subtraction cannot wrap.
  count = std::min(count, in_h_ - rows_in_ - block_fill_);
  while (count > 0) {
    // A full block that needs no alpha work is filtered straight from the caller's memory. This
    // must wait until block_ is empty, or rows would be taken out of order.
    if (block_fill_ == 0 && !premultiply_ && count >= kBlockRows) {
      run_block(rows, stride, kBlockRows);
      rows += kBlockRows * stride;
      count -= kBlockRows;
      continue;
    }
    // Two pushes of 10 rows, for example, fill 10 and then 6 rows, run the block, and leave 4
    // waiting.
    const std::uint32_t take = std::min(kBlockRows - block_fill_, count);
    for (std::uint32_t r = 0; r < take; ++r, rows += stride) {
      std::uint8_t* dst = block_.data() + (block_fill_ + r) * row_bytes;
      if (premultiply_) {
        premultiply_rgba8(rows, dst, row_bytes);
      } else {
        std::memcpy(dst, rows, row_bytes);
      }
    }
    block_fill_ += take;
    count -= take;
    if (block_fill_ == kBlockRows) {
      block_fill_ = 0;
      run_block(block_.data(), row_bytes, kBlockRows);
    }
  }
  // Only the end of the source lets a short block run: a height of 100 gives six blocks of 16 and
  // a last one of 4.
  if (block_fill_ > 0 && rows_in_ + block_fill_ == in_h_) {
    const std::uint32_t last = block_fill_;
    block_fill_ = 0;
    run_block(block_.data(), row_bytes, last);
  }
}

void RowResampler::run_block(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) {
  const std::size_t row_bytes = static_cast<std::size_t>(in_w_) * 4;
  std::int16_t* dst[kBlockRows];
  // Each row gets its own pointer because a block may wrap from the end of the ring to its start.
  for (std::uint32_t r = 0; r < count; ++r) dst[r] = ring_row(rows_in_ + r);
  if (!horizontal_) {
    for (std::uint32_t r = 0; r < count; ++r) {
      for (std::size_t x = 0; x < row_bytes; ++x) {
        dst[r][x] = static_cast<std::int16_t>(rows[r * stride + x] << kFraction);
      }
    }
  } else if (avx2_) {
    // A short last block repeats its last row; only its real rows are kept.
    const std::uint8_t* src[kBlockRows];
    // rows_to_columns_avx2 reads 16 rows unconditionally, so all 16 pointers must lead to real
    // rows.
    for (std::uint32_t r = 0; r < kBlockRows; ++r) src[r] = rows + std::min(r, count - 1) * stride;
    const Axis& h = *horizontal_;
    // Chunk by chunk, so that the columns stay in the first-level cache: a chunk begins at the
    // window of its first output and serves every output whose window it holds.
    for (std::uint32_t o = 0; o < out_w_;) {
      const std::uint32_t x_begin = h.start[o];
      const std::uint32_t x_end = std::min(x_begin + chunk_, in_w_);
      rows_to_columns_avx2(src, x_begin, x_end, columns_.data());
      std::uint32_t end = o;
      // The chunk is at least twice the widest window, or the whole source width, so output o
      // itself fits and the outer loop advances. Both bounds are what filter_columns_avx2 relies
      // on.
      while (end < out_w_ && h.start[end] >= x_begin && h.start[end] + h.count[end] <= x_end) {
        ++end;
      }
      while (o < end) {
        // Stops at the next multiple of 16, so out_columns_ never receives more than it holds:
        // from o = 20 the group ends at 32 at the latest.
        const std::uint32_t group_end = std::min(end, (o / kGroupColumns + 1) * kGroupColumns);
        filter_columns_avx2(columns_.data(), x_begin, h.start.data(), h.count.data(),
                            h.weights.data(), h.taps, o, group_end, out_columns_.data());
        columns_to_rows_avx2(out_columns_.data(), o, group_end, count, dst);
        o = group_end;
      }
    }
  } else {
    const Axis& h = *horizontal_;
    for (std::uint32_t r = 0; r < count; ++r) {
      horizontal_row_portable(rows + r * stride, h.start.data(), h.count.data(), h.weights.data(),
                              h.taps, out_w_, dst[r]);
    }
  }
  // Must follow the filtering and precede the emission, which takes every row below rows_in_ as
  // finished.
  rows_in_ += count;
  emit_ready_rows();
}

void RowResampler::emit_ready_rows() {
  const std::size_t values = static_cast<std::size_t>(out_w_) * 4;
  if (!vertical_) {
    for (; rows_out_ < rows_in_; ++rows_out_) {
      const std::int16_t* row = ring_row(rows_out_);
      std::uint8_t* out = &out_[rows_out_ * values];
      if (avx2_) {
        narrow_avx2(row, values, out);
      } else {
        for (std::size_t x = 0; x < values; ++x) out[x] = to_byte(row[x]);
      }
    }
    return;
  }
  const Axis& v = *vertical_;
  // A window of 18 rows starting at row 10 needs rows_in_ to reach 28, so with full blocks it is
  // emitted after the second one, at 32. One block may release several outputs or none.
  while (rows_out_ < out_h_ && v.start[rows_out_] + v.count[rows_out_] <= rows_in_) {
    const std::uint32_t n = v.count[rows_out_];
    // Collects the rows in source order, wherever they lie in the ring, so that pointer i matches
    // weight i.
    for (std::uint32_t i = 0; i < n; ++i) row_pointers_[i] = ring_row(v.start[rows_out_] + i);
    const std::uint32_t* w = &v.weights[static_cast<std::size_t>(rows_out_) * v.taps];
    std::uint8_t* out = &out_[rows_out_ * values];
    if (avx2_) {
      vertical_avx2(row_pointers_.data(), w, n, values, out);
    } else {
      vertical_portable(row_pointers_.data(), w, n, 0, values, out);
    }
    ++rows_out_;
  }
}

// Moves the result out of the object, so it is meant to be called once, after the last push;
// output rows whose source rows are still lacking have not been computed.
PixelBuffer RowResampler::take() {
  if (premultiply_) {
    unpremultiply_rgba8(out_);
  } else {
    for (std::size_t i = 3; i < out_.size(); i += 4) out_[i] = 0xFF;
  }
  return std::move(out_);
}

}  // namespace rk::decode
