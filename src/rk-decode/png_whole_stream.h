#pragma once
// Internal to rk-decode: the PNG layouts photos and screenshots come in (8-bit grey, grey and
// alpha, RGB or RGBA, not interlaced, no transparency key) decoded in one pass: the image data's
// zlib stream inflated whole by libdeflate, then the rows unfiltered and widened to RGBA. libpng
// inflates a row at a time through zlib, which takes three times as long on a large picture. A
// picture fitted into a box while it is decoded is inflated by zlib instead, a band of rows at a
// time straight from the IDAT chunks: it holds about the box and the band, not the joined stream
// and the whole inflated image (59 MiB for 4000 x 3000 RGB), at some cost in speed.
// Pure; any thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "rk-decode/raster_image.h"

namespace rk::decode {

// The file's default image as libpng would give it (8-bit RGBA, its ICC profile), or nullopt
// when the file is of another layout or anything in it is not as expected (a checksum, a chunk
// out of order, a stream that does not inflate to the rows, a size past the limits): libpng then
// decodes it, or reports what is wrong in its own words. With a box, an opaque image larger than
// it comes fitted into it as fit_within would fit it, its full size in full_size. A raised
// cancel flag, read between bands of rows, ends it with nullopt too: the caller reads the flag.
std::optional<RasterImage> decode_png_whole_stream(std::span<const std::uint8_t> bytes,
                                                   std::optional<ImageSize> fit_box = {},
                                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace rk::decode
