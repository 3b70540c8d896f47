#pragma once
// Internal to rk-decode: the streaming Lanczos3 resampler of RGBA8 rows. Source rows are pushed
// in order and filtered in blocks of 16 while they are still in cache: a block is turned into
// columns, filtered horizontally as columns (so every tap is one vector operation over 16 rows),
// turned back into rows of a small ring, and every output row is filtered vertically from the
// ring as soon as its source rows are in. A decoder can feed it scanline by scanline and never
// hold the full-size image. Between the passes samples are 16-bit with 6 fraction bits, and the
// weights are Q15, so the two passes lose far less than a rounding to 8 bits. AVX2 where the
// processor has it; the portable code computes exactly the same values. One object is used by
// one thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "rk-decode/aligned_array.h"
#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

class RowResampler {
 public:
  static constexpr std::uint32_t kBlockRows = 16;

  // premultiply: multiply alpha in before filtering and divide it out of the result (sources
  // that may have transparency); without it the source is opaque, and so is every result pixel
  // (the rounding of many small taps would otherwise leave its alpha a few levels short).
  // portable: the portable code even where AVX2 is present.
  RowResampler(std::uint32_t in_width, std::uint32_t in_height, std::uint32_t out_width,
               std::uint32_t out_height, bool premultiply, bool portable = false);

  // The next `count` source rows of in_width x 4 bytes, `stride` bytes apart (0: no padding).
  // Rows whose addresses are multiples of 32 bytes are read fastest.
  void push(const std::uint8_t* rows, std::uint32_t count, std::size_t stride = 0);

  // The out_width x out_height result, once every source row has been pushed.
  PixelBuffer take();

 private:
  // One axis: for every output its first source sample, its sample count, and its Q15 weights
  // stored twice in a 32-bit word (what a vector broadcast wants), padded to `taps`.
  struct Axis {
    std::uint32_t taps = 0;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> weights;
  };
  static Axis make_axis(std::uint32_t in, std::uint32_t out);

  void run_block(const std::uint8_t* rows, std::size_t stride, std::uint32_t count);
  void emit_ready_rows();
  std::int16_t* ring_row(std::uint32_t y);

  std::uint32_t in_w_, in_h_, out_w_, out_h_;
  bool premultiply_;
  bool avx2_;
  std::optional<Axis> horizontal_;  // none when the width stays
  std::optional<Axis> vertical_;    // none when the height stays
  // Scratch starts on cache lines and ring rows lie a multiple of 32 bytes apart, so the vector
  // code never straddles two lines; nothing is read before it was written.
  static constexpr std::uint32_t kChunkColumns = 128;  // source columns filtered at a time
  static constexpr std::uint32_t kGroupColumns = 16;   // output columns turned back at a time
  std::uint32_t chunk_ = 0;
  std::uint32_t ring_rows_ = 0;
  std::size_t ring_stride_ = 0;             // int16 values from one ring row to the next
  AlignedArray<std::int16_t> ring_;         // filtered rows, source row y at y % ring_rows_
  AlignedArray<std::int16_t> columns_;      // a chunk of the block as columns of 16 pixels
  AlignedArray<std::int16_t> out_columns_;  // a group of filtered columns of 16 pixels
  AlignedArray<std::uint8_t> block_;        // rows gathered (and premultiplied) into a block
  std::uint32_t block_fill_ = 0;
  std::vector<const std::int16_t*> row_pointers_;
  PixelBuffer out_;
  std::uint32_t rows_in_ = 0;
  std::uint32_t rows_out_ = 0;
};

}  // namespace rk::decode
