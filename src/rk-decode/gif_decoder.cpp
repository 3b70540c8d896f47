// GIF through giflib: the first frame, placed on a transparent canvas of the logical screen.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

int on_read(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                              r->bytes.size() - r->pos);
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

DecodeError gif_error(int code) {
  const char* text = GifErrorString(code);
  return DecodeError::corrupt(text ? text : "GIF decoding failed");
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int ignored = 0;
    if (gif) DGifCloseFile(gif, &ignored);
  }
};

}  // namespace

RasterResult decode_gif_raster(std::span<const std::uint8_t> bytes) {
  Reader reader{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, on_read, &error);
  if (!gif) return std::unexpected(gif_error(error));
  GifCloser closer{gif};

  int transparent = -1;
  while (true) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) {
      return std::unexpected(DecodeError::corrupt("GIF file holds no image"));
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
        return std::unexpected(gif_error(gif->Error));
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          return std::unexpected(gif_error(gif->Error));
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) {
      return std::unexpected(DecodeError::corrupt("zero-size image"));
    }
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors)
      return std::unexpected(DecodeError::corrupt("GIF has no colour table"));
    // The canvas is the logical screen; a frame reaching beyond it (or a screen of zero size)
    // widens it so the first frame is never cut.
    const std::uint64_t canvas_w =
        std::max<std::int64_t>(gif->SWidth, std::int64_t{desc.Left} + desc.Width);
    const std::uint64_t canvas_h =
        std::max<std::int64_t>(gif->SHeight, std::int64_t{desc.Top} + desc.Height);
    if (auto refusal = refuse_size(canvas_w, canvas_h)) return std::unexpected(*refusal);
    if (desc.Left < 0 || desc.Top < 0)
      return std::unexpected(DecodeError::corrupt("bad frame position"));

    RasterImage image =
        make_raster(static_cast<std::uint32_t>(canvas_w), static_cast<std::uint32_t>(canvas_h));
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0;
      const int step = desc.Interlace ? kStep[pass] : 1;
      for (int y = start; y < desc.Height; y += step) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
          return std::unexpected(gif_error(gif->Error));
        }
        std::uint8_t* out = image.pixels.data() +
                            ((static_cast<std::size_t>(desc.Top) + y) * canvas_w + desc.Left) * 4;
        for (int x = 0; x < desc.Width; ++x, out += 4) {
          const int index = line[x];
          if (index == transparent || index >= map->ColorCount) continue;  // stays transparent
          const GifColorType& c = map->Colors[index];
          out[0] = c.Red;
          out[1] = c.Green;
          out[2] = c.Blue;
          out[3] = 255;
        }
      }
    }
    return image;
  }
}

}  // namespace rk::decode
