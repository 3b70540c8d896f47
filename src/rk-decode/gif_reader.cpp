/*
 * Drives giflib over bytes in memory, from opening the file to painting one image on an RGBA
 * canvas. The reader travels as giflib's user data, so the read callback and the record walk share
 * one position. A caller opens the handle, calls read_to_next_image until it returns true, and
 * then has to consume that image's data before asking for the next, because giflib reads strictly
 * forward. The image descriptor left in gif->Image is what the canvas size and the drawing are
 * computed from.
 */
#include "rk-decode/gif_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rk::decode {
namespace {

// The colours of a GIF that carries no colour table at all, as libvips' GIF reader shows one:
// index 0 black, 1 white, every other index black.
constexpr std::array<GifColorType, 256> kDefaultPalette = [] {
  std::array<GifColorType, 256> palette{};
  palette[1] = {255, 255, 255};
  return palette;
}();

// The image's own colour table, else the screen's, else the default palette.
std::span<const GifColorType> palette_of(const GifFileType* gif) {
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount <= 0) return kDefaultPalette;
  return {map->Colors, static_cast<std::size_t>(map->ColorCount)};
}

// Hands out what remains when giflib asks for more, and the short count tells giflib that the data
// ended. The position never passes the end, so the subtraction cannot wrap.
int on_read(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<GifByteReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                              r->bytes.size() - r->pos);
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

}  // namespace

GifHandle open_gif(GifByteReader& reader, int& error) {
  error = 0;
  return GifHandle(DGifOpen(&reader, on_read, &error));
}

ImageSize first_image_canvas(const GifFileType* gif) {
  const GifImageDesc& desc = gif->Image;
  // Added in 64 bits so that start plus extent cannot overflow. A screen of 100 with an image 20
  // wide at 90 gives 110.
  const auto side = [](int screen, int start, int extent) {
    return static_cast<std::uint32_t>(
        std::max<std::int64_t>({screen, std::int64_t{start} + extent, 0}));
  };
  return {side(gif->SWidth, desc.Left, desc.Width), side(gif->SHeight, desc.Top, desc.Height)};
}

std::string gif_error_text(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "GIF decoding failed";
}

GifGraphicControl parse_graphic_control(const GifByteType* block) {
  GifGraphicControl control;
  // The four bytes read below must lie within the block; a missing or shorter one leaves the
  // defaults.
  if (!block || block[0] < 4) return control;
  // Flags of 0x09 give disposal 2 with the transparent bit set. Delay bytes 0x2C 0x01, low byte
  // first, give 300 hundredths, three seconds.
  control.disposal = (block[1] >> 2) & 7;
  control.delay_cs = block[2] | (block[3] << 8);
  control.transparent = (block[1] & 1) ? block[4] : -1;
  return control;
}

// Neither output is reset here: without an extension they keep the caller's values, so a control
// reused between images has to be cleared first. When several extensions precede the image, the
// last one counts.
std::expected<bool, std::string> read_to_next_image(GifFileType* gif, GifGraphicControl& control,
                                                    std::optional<std::uint32_t>& repeat_count) {
  const auto* reader = static_cast<const GifByteReader*>(gif->UserData);
  auto failed = [gif] { return std::unexpected(gif_error_text(gif->Error)); };
  while (true) {
    // Tested only between records: data ending here is a normal end, while data ending inside a
    // record is giflib's error.
    if (reader->pos >= reader->bytes.size()) return false;
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return failed();
    if (record == TERMINATE_RECORD_TYPE) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return failed();
      return true;
    }
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed();
    if (code == GRAPHICS_EXT_FUNC_CODE) control = parse_graphic_control(block);
    const bool looping = code == APPLICATION_EXT_FUNC_CODE && block && block[0] >= 11 &&
                         (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
                          std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
    bool first_sub_block = true;
    while (true) {
      // Every extension, known or not, is read to its null block, so that giflib stands at the
      // next record's start.
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed();
      if (!block) break;
      // Sub-block bytes 3, 1, 5, 0 give a count of 5. A count of 0 is stored too and so stays
      // distinct from no count at all.
      if (looping && first_sub_block && block[0] >= 3 && block[1] == 1) {
        repeat_count = static_cast<std::uint32_t>(block[2] | (block[3] << 8));
      }
      first_sub_block = false;
    }
  }
}

std::expected<void, std::string> draw_gif_image(GifFileType* gif, int transparent,
                                                std::uint8_t* canvas, std::uint32_t canvas_width,
                                                std::uint32_t canvas_height,
                                                const std::atomic<bool>* cancel) {
  const GifImageDesc& desc = gif->Image;
  const std::span<const GifColorType> palette = palette_of(gif);
  const std::int64_t left = desc.Left;
  const std::int64_t top = desc.Top;
  // The columns of the image that land on the canvas.
  const std::int64_t first_x = std::clamp<std::int64_t>(-left, 0, desc.Width);
  // With left -3, width 10 and a canvas 5 wide, columns 3 to 7 are drawn. An image wholly off the
  // canvas gets an empty range.
  const std::int64_t end_x = std::clamp<std::int64_t>(canvas_width - left, first_x, desc.Width);

  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  // Interlaced rows arrive in four passes: for a height of 8 these are row 0, then 4, then 2 and
  // 6, then 1, 3, 5 and 7.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? kStart[pass] : 0;
    const int step = desc.Interlace ? kStep[pass] : 1;
    for (int y = start; y < desc.Height; y += step) {
      if (cancel_requested(cancel)) return std::unexpected(std::string("cancelled"));
      // Rows off the canvas are decoded as well, since the compressed data is one sequence and a
      // row left unread would shift all later ones.
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
        return std::unexpected(gif_error_text(gif->Error));
      }
      const std::int64_t canvas_y = top + y;
      if (canvas_y < 0 || canvas_y >= canvas_height || first_x >= end_x) continue;
      std::uint8_t* out =
          canvas + (static_cast<std::size_t>(canvas_y) * canvas_width + (left + first_x)) * 4;
      for (std::int64_t x = first_x; x < end_x; ++x, out += 4) {
        const int index = line[static_cast<std::size_t>(x)];
        // A transparent value of -1 equals no index, so nothing is left out on its account.
        if (index == transparent || static_cast<std::size_t>(index) >= palette.size()) continue;
        const GifColorType& c = palette[static_cast<std::size_t>(index)];
        out[0] = c.Red;
        out[1] = c.Green;
        out[2] = c.Blue;
        out[3] = 255;
      }
    }
  }
  return {};
}

}  // namespace rk::decode
