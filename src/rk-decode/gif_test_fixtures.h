#pragma once
// Test-only: GIF files written with giflib's encoder, image by image: each with its place, its
// palette indices, delay, disposal and transparent index; and two animations of one-pixel
// images over a large screen, the kind whose every frame is a whole-screen composite.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "rk-decode/test_fixtures.h"

namespace rk::decode::testing {

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<GifPixelType> indices;  // width x height
  int delay_cs = 10;
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
};

// Palette 0 red, 1 green, 2 blue, 3 black unless one is given (a power of two of colours).
inline std::vector<std::uint8_t> write_gif(int screen_w, int screen_h,
                                           const std::vector<GifImage>& images,
                                           std::optional<int> loop_count = 0,
                                           std::vector<GifColorType> palette = {}) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int length) {
        append(*static_cast<std::vector<std::uint8_t>*>(g->UserData),
               {data, static_cast<std::size_t>(length)});
        return length;
      },
      &error);
  EGifSetGifVersion(gif, true);
  if (palette.empty()) palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), palette.data());
  EGifPutScreenDesc(gif, screen_w, screen_h, map->BitsPerPixel, 0, map);
  if (loop_count) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    const GifByteType loop[3] = {1, static_cast<GifByteType>(*loop_count & 0xFF),
                                 static_cast<GifByteType>(*loop_count >> 8)};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const GifImage& image : images) {
    GraphicsControlBlock gcb{image.disposal, false, image.delay_cs, image.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, false, nullptr);
    std::vector<GifPixelType> line(image.width);
    for (int y = 0; y < image.height; ++y) {
      std::copy_n(image.indices.begin() + y * image.width, image.width, line.begin());
      EGifPutLine(gif, line.data(), image.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A file of write_gif's with its screen's colour table taken out (no encoder writes a GIF with
// no colour table at all; write_gif gives its images none of their own).
inline std::vector<std::uint8_t> without_colour_table(std::vector<std::uint8_t> gif) {
  if (gif.size() < 13 || !(gif[10] & 0x80)) return gif;
  const std::size_t table = std::size_t{3} << ((gif[10] & 7) + 1);
  gif.erase(gif.begin() + 13, gif.begin() + 13 + static_cast<std::ptrdiff_t>(table));
  gif[10] &= 0x7F;
  return gif;
}

inline GifImage solid(int w, int h, GifPixelType index, int delay_cs = 10) {
  GifImage image;
  image.width = w;
  image.height = h;
  image.indices.assign(static_cast<std::size_t>(w) * h, index);
  image.delay_cs = delay_cs;
  return image;
}

// Two 4 x 1 images of palette indices 1 0 2 3 and 3 1 0 1, 100 ms each, looping endlessly, in a
// file with no colour table.
inline std::vector<std::uint8_t> gif_without_colour_table() {
  GifImage first = solid(4, 1, 0), second = solid(4, 1, 0);
  first.indices = {1, 0, 2, 3};
  second.indices = {3, 1, 0, 1};
  return without_colour_table(write_gif(4, 1, {first, second}));
}

// `frames` one-pixel images at 10 ms, scattered over a `side` x `side` screen in red, green and
// blue in turn, looping endlessly: a 4096 x 4096 screen with 10,000 of them is a 230 KB file
// whose frames are 64 MiB composites each.
inline std::vector<std::uint8_t> scattered_dots_gif(int side, int frames) {
  std::vector<GifImage> images;
  images.reserve(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    GifImage dot = solid(1, 1, static_cast<GifPixelType>(i % 3), 1);
    dot.left = (i * 37) % side;
    dot.top = (i * 101) % side;
    images.push_back(std::move(dot));
  }
  return write_gif(side, side, images);
}

// The colour frame i of counted_frames_gif leaves in the screen's top-left pixel.
inline GifColorType counted_frame_colour(int i) {
  return {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
          static_cast<GifByteType>(i * 53)};
}

// At most 256 frames of `delay_cs` over a `side` x `side` screen, frame i painting the top-left
// pixel in counted_frame_colour(i): the frame on screen tells its number. Plays `loop_count`
// times (the extension's count, as giflib writes it; 0 endlessly).
inline std::vector<std::uint8_t> counted_frames_gif(int side, int frames, int delay_cs,
                                                    int loop_count) {
  std::vector<GifColorType> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(counted_frame_colour(i));
  std::vector<GifImage> images;
  for (int i = 0; i < frames; ++i) {
    images.push_back(solid(1, 1, static_cast<GifPixelType>(i), delay_cs));
  }
  return write_gif(side, side, images, loop_count, std::move(palette));
}

}  // namespace rk::decode::testing
