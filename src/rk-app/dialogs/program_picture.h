#pragma once
// The program's picture: our own artwork, built into the program as an SVG document, shown on
// the About dialog and used as the windows' icon.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rk::app {

// The SVG document's bytes.
std::span<const std::uint8_t> program_picture_bytes();

struct ProgramPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top
};

// The picture decoded at `size` x `size` pixels; none when it cannot be decoded.
std::optional<ProgramPicture> decode_program_picture(std::uint32_t size);

// The same pixels with their colours multiplied by alpha, as GUI textures take them.
std::vector<std::uint8_t> premultiplied(const std::vector<std::uint8_t>& rgba);

}  // namespace rk::app
