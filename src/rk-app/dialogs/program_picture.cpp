/*
 * Holds the program's artwork as SVG text and turns it into pixels on request. The bytes go to the
 * shared image decoder at the size asked for, and the straight-alpha result is copied into a
 * picture that owns its pixels. A caller that draws it as a GUI texture passes those pixels
 * through the premultiplying step afterwards.
 */
#include "rk-app/dialogs/program_picture.h"

#include <string_view>

#include "rk-decode/decode_entry.h"

namespace rk::app {

namespace {

// A rounded tile in the brand's orange, deepening toward the lower right, holding a white
// photograph: a sun over two hills, with a lens highlight at the tile's corner.
constexpr std::string_view kSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#FF7A3D"/>
      <stop offset="0.55" stop-color="#FF4915"/>
      <stop offset="1" stop-color="#C2185B"/>
    </linearGradient>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#FFFFFF"/>
      <stop offset="1" stop-color="#FFE3D6"/>
    </linearGradient>
    <clipPath id="photo">
      <rect x="52" y="64" width="152" height="128" rx="14"/>
    </clipPath>
  </defs>
  <rect x="8" y="8" width="240" height="240" rx="56" fill="url(#tile)"/>
  <rect x="8" y="8" width="240" height="120" rx="56" fill="#FFFFFF" opacity="0.10"/>
  <g clip-path="url(#photo)">
    <rect x="52" y="64" width="152" height="128" fill="url(#sky)"/>
    <circle cx="160" cy="100" r="16" fill="#FFB347"/>
    <path d="M40 200 L98 126 L136 170 L156 146 L216 200 Z" fill="#FF4915"/>
    <path d="M40 200 L98 126 L118 152 L80 200 Z" fill="#C2185B" opacity="0.55"/>
  </g>
  <rect x="52" y="64" width="152" height="128" rx="14" fill="none" stroke="#FFFFFF"
        stroke-width="8"/>
</svg>
)svg";

}  // namespace

std::span<const std::uint8_t> program_picture_bytes() {
  // The span views a literal with static storage, so it stays valid for the whole run and the
  // caller frees nothing. Its size leaves out the terminating zero.
  return {reinterpret_cast<const std::uint8_t*>(kSvg.data()), kSvg.size()};
}

std::optional<ProgramPicture> decode_program_picture(std::uint32_t size) {
  // SVG is known by its name's extension, not sniffed.
  auto decoded = rk::decode::decode_image("lumora.svg", program_picture_bytes(),
                                          rk::decode::ImageSize{size, size}, false);
  // Other pixel layouts are refused because callers index the result as four bytes per pixel, with
  // alpha as the fourth.
  if (!decoded || decoded->pixel_format != rk::decode::PixelFormat::Rgba8) return std::nullopt;
  return ProgramPicture{decoded->width, decoded->height,
                        std::vector<std::uint8_t>(decoded->pixels.begin(), decoded->pixels.end())};
}

std::vector<std::uint8_t> premultiplied(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(rgba);
  // The bound i + 3 leaves an incomplete last pixel untouched.
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives 25727 / 255 = 100.
    // Alpha 255 keeps the colour and alpha 0 makes it 0.
    for (int c = 0; c < 3; ++c) out[i + c] = std::uint8_t((out[i + c] * a + 127) / 255);
  }
  return out;
}

}  // namespace rk::app
