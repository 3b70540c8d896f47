// PNG: the default image (the first frame of an APNG), expanded to 8-bit RGBA; the common
// layouts in one pass of our own (png_whole_stream.h), the rest through libpng.

#include <png.h>

#include <cstring>

#include "rk-decode/png_chunk_check.h"
#include "rk-decode/png_colour_chunks.h"
#include "rk-decode/png_whole_stream.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

struct PngState {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  char message[256] = {};
  RasterImage image;
  std::vector<png_bytep> rows;
  bool refused = false;  // the declared size is beyond the limits
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", text ? text : "libpng error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng's row callback, after every row of every pass: where a cancelled decode stops.
void on_row(png_structp png, png_uint_32, int) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (!cancel_requested(st->cancel)) return;
  st->cancelled = true;
  png_longjmp(png, 1);
}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > st->bytes.size() - st->pos) png_error(png, kPngUnexpectedEnd);
  std::memcpy(out, st->bytes.data() + st->pos, length);
  st->pos += length;
}

// libpng's errors jump back here; only trivially destructible locals live in this frame.
bool run(png_structp png, png_infop info, PngState& st) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &st, on_read);
  png_set_read_status_fn(png, on_row);
  // An embedded profile describes the colours, whatever sRGB chunk stands beside it (the one-pass
  // road reads it so). libpng takes the first of the two and drops the other as a second
  // profile: its sRGB chunk is skipped, so that the iCCP chunk is kept wherever it stands.
  static constexpr png_byte kSrgbChunk[5] = {'s', 'R', 'G', 'B', 0};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSrgbChunk, 1);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!size_acceptable(width, height)) {
    st.image.width = width;
    st.image.height = height;
    st.refused = true;
    return false;
  }
  const int colour_type = png_get_color_type(png, info);
  const bool has_alpha =
      (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_length) != 0 && profile) {
    st.image.icc.emplace(profile, profile + profile_length);
  }

  png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (!has_alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    png_error(png, "unexpected row layout after expansion");
  }

  st.image.width = width;
  st.image.height = height;
  st.image.alpha = has_alpha ? AlphaHint::Unknown : AlphaHint::Opaque;
  st.image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  st.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    st.rows[y] = st.image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
  }
  png_read_image(png, st.rows.data());
  return true;
}

}  // namespace

RasterResult decode_png_raster(std::span<const std::uint8_t> bytes,
                               std::optional<ImageSize> fit_box, const std::atomic<bool>* cancel) {
  if (!png_header_chunks_fit(bytes))
    return std::unexpected(DecodeError::corrupt(kPngUnexpectedEnd));
  if (auto image = decode_png_whole_stream(bytes, fit_box, cancel)) {
    if (!image->icc) image->colour = png_chunk_colour(bytes);
    return std::move(*image);
  }
  if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
  PngState st;
  st.bytes = bytes;
  st.cancel = cancel;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (!png) return std::unexpected(DecodeError::corrupt("png_create_read_struct failed"));
  png_infop info = png_create_info_struct(png);
  struct Destroy {
    png_structp* png;
    png_infop* info;
    ~Destroy() { png_destroy_read_struct(png, info, nullptr); }
  } destroy{&png, &info};
  if (!info) return std::unexpected(DecodeError::corrupt("png_create_info_struct failed"));
  if (!run(png, info, st)) {
    if (st.cancelled) return std::unexpected(DecodeError::cancelled());
    if (st.refused) return std::unexpected(*refuse_size(st.image.width, st.image.height));
    return std::unexpected(DecodeError::corrupt(st.message));
  }
  if (!st.image.icc) st.image.colour = png_chunk_colour(bytes);
  return std::move(st.image);
}

}  // namespace rk::decode
