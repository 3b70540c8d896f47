#pragma once
// Internal to rk-decode: giflib over bytes in memory, shared by the still GIF decoder and the
// GIF animation: the read callback, the handle, error texts and the drawing of one image's
// indexed rows onto an RGBA8 canvas. One thread per handle.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/decode_input.h"

namespace rk::decode {

struct GifByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

struct GifFileCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifFileCloser>;

// giflib reading from the reader, which must outlive the handle; null with giflib's error
// code in `error` when the header does not read.
GifHandle open_gif(GifByteReader& reader, int& error);

// The canvas for a file whose first image descriptor was just read: the logical screen,
// widened when that image reaches beyond it (or the screen is empty) so it is never cut. Both
// sides are below 2^17.
ImageSize first_image_canvas(const GifFileType* gif);

// giflib's text for an error code.
std::string gif_error_text(int code);

// What the graphic control extension before an image says about it.
struct GifGraphicControl {
  int transparent = -1;  // palette index left out, or -1
  int disposal = 0;      // 0..1 keep, 2 clear to transparent, 3 restore the previous canvas
  int delay_cs = 0;      // hundredths of a second
};

// Reads the graphic control extension's block (its first byte the block length).
GifGraphicControl parse_graphic_control(const GifByteType* block);

// Reads the records up to the next image and its descriptor (then in gif->Image), taking the
// graphic control extension before it into `control` and the repeat count of a looping
// application extension ("NETSCAPE2.0" or "ANIMEXTS1.0") into `repeat_count`. False at the
// trailer, and at the end of the data where a trailer should follow. The error is giflib's.
std::expected<bool, std::string> read_to_next_image(GifFileType* gif, GifGraphicControl& control,
                                                    std::optional<std::uint32_t>& repeat_count);

// Reads the image whose descriptor was just read (gif->Image) and draws its opaque pixels onto
// the canvas (rows of canvas_width x 4 bytes) at its position, clipped to the canvas; indices
// that are transparent or beyond the palette leave the canvas as it is. The palette is the
// image's colour table, else the screen's, else (a file with none at all) the default one:
// black, white, then black. The error is giflib's text; "cancelled" when the cancel flag, read
// before every row, is up.
std::expected<void, std::string> draw_gif_image(GifFileType* gif, int transparent,
                                                std::uint8_t* canvas, std::uint32_t canvas_width,
                                                std::uint32_t canvas_height,
                                                const std::atomic<bool>* cancel = nullptr);

}  // namespace rk::decode
