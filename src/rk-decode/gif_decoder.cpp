// GIF through giflib: the first frame, placed on a transparent canvas of the logical screen.

#include "rk-decode/gif_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {

RasterResult decode_gif_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel) {
  GifByteReader reader{bytes};
  int error = 0;
  const GifHandle handle = open_gif(reader, error);
  if (!handle) return std::unexpected(DecodeError::corrupt(gif_error_text(error)));
  GifFileType* gif = handle.get();

  GifGraphicControl control;
  std::optional<std::uint32_t> repeat_count;
  auto found = read_to_next_image(gif, control, repeat_count);
  if (!found) return std::unexpected(DecodeError::corrupt(std::move(found.error())));
  if (!*found) return std::unexpected(DecodeError::corrupt("GIF file holds no image"));

  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0) {
    return std::unexpected(DecodeError::corrupt("zero-size image"));
  }
  if (desc.Left < 0 || desc.Top < 0)
    return std::unexpected(DecodeError::corrupt("bad frame position"));
  ImageSize canvas = first_image_canvas(gif);
  if (!size_acceptable(canvas.width, canvas.height)) {
    // A screen past the decoding limit around an image within it (a writer's stray size): the
    // image is shown on its own extent from the origin, as other readers show such files, with
    // what it leaves open transparent as on any canvas.
    canvas = {static_cast<std::uint32_t>(desc.Left + desc.Width),
              static_cast<std::uint32_t>(desc.Top + desc.Height)};
  }
  if (auto refusal = refuse_size(canvas.width, canvas.height)) return std::unexpected(*refusal);

  RasterImage image = make_raster(canvas.width, canvas.height);
  if (auto drawn = draw_gif_image(gif, control.transparent, image.pixels.data(), image.width,
                                  image.height, cancel);
      !drawn) {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    return std::unexpected(DecodeError::corrupt(std::move(drawn.error())));
  }
  return image;
}

}  // namespace rk::decode
