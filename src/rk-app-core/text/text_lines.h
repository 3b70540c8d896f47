#pragma once
// The text side of recognition after the engine: each line's box from its words, the reading
// order, blocks of lines that belong together, and the tidying of the blocks. Pure functions,
// callable from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rk-platform/ocr_engine.h"

namespace rk::app {

// One recognised line with its box in fractions of the bitmap's width and height.
struct RecognizedLine {
  std::string text;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

// The union of the word rectangles (bitmap pixels) as fractions of the bitmap (a side of 0
// counts as 1); all zeros for a line without words. NaN coordinates are passed over.
RecognizedLine recognized_line(std::string text, std::span<const rk::platform::OcrRect> words,
                               std::uint32_t bitmap_width, std::uint32_t bitmap_height);

// Lines trimmed of Unicode white space, empty ones dropped, then sorted by top and then left
// (IEEE total order; stable, so equal keys keep the engine's order).
std::vector<RecognizedLine> reading_order(std::vector<RecognizedLine> lines);

// Lines in reading order joined by single spaces into blocks; a block ends where the vertical
// gap to the next line exceeds 0.6 of the taller of the two lines.
std::vector<std::string> group_text_blocks(const std::vector<RecognizedLine>& lines);

// Blocks trimmed of Unicode white space; empty ones and direct repeats of the block kept before
// them are dropped.
std::vector<std::string> tidy_text_lines(std::vector<std::string> blocks);

}  // namespace rk::app
