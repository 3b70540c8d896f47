/*
 * Writes a number into a picture as a band of coloured cells, and finds and reads it again in a
 * captured frame. stamp_marker and read_marker share one layout, set by cell_at: green cells at
 * both ends, the number's bits between them, then the same bits inverted as a check. find_picture
 * uses the green ends to work out where the picture lies, and its rectangle is what read_marker
 * and picture_difference need. A change to the layout or colours must be made on both the writing
 * and the reading side.
 */
#include "picture_marker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rk::bench {

namespace {

// The order matters: the first three values index kCellColours. None is a result of classify alone
// and has no colour.
enum class Cell { Red, Green, Blue, None };

constexpr std::uint8_t kCellColours[3][3] = {{225, 25, 25}, {25, 225, 25}, {25, 25, 225}};

// Cells 1 to 10 hold bits 0 to 9, blue for 1 and red for 0; from cell 11 on the meaning is
// swapped. For number 5, cells 1 and 3 are blue and 2 is red, while 11 and 13 are red and 12 is
// blue.
Cell cell_at(int number, int index) {
  if (index == 0 || index == kMarkerCells - 1) return Cell::Green;
  const int bit = index <= 10 ? index - 1 : index - 11;
  const bool one = ((number >> bit) & 1) != 0;
  return (index <= 10 ? one : !one) ? Cell::Blue : Cell::Red;
}

// One channel must lead both others by more than 90. A stamped red (225, 25, 25) passes easily,
// but an even blend of red and blue, (125, 25, 125), gives None and not a wrong bit.
Cell classify(int r, int g, int b) {
  constexpr int kMargin = 90;
  if (r > g + kMargin && r > b + kMargin) return Cell::Red;
  if (g > r + kMargin && g > b + kMargin) return Cell::Green;
  if (b > r + kMargin && b > g + kMargin) return Cell::Blue;
  return Cell::None;
}

}  // namespace

void stamp_marker(RgbPicture& picture, int number) {
  const int band = int(picture.height * kMarkerBand);
  for (int y = 0; y < band; ++y) {
    std::uint8_t* row = &picture.rgb[std::size_t(y) * picture.width * 3];
    for (int x = 0; x < picture.width; ++x) {
      const int index = std::min(x * kMarkerCells / picture.width, kMarkerCells - 1);
      const std::uint8_t* colour = kCellColours[int(cell_at(number, index))];
      std::copy(colour, colour + 3, row + std::size_t(x) * 3);
    }
  }
}

std::optional<PictureRect> find_picture(const Frame& frame, double aspect) {
  const auto cell = [&](int x, int y) {
    const std::uint32_t p = frame.pixels[std::size_t(y) * frame.width + x];
    return classify(int(p >> 16) & 255, int(p >> 8) & 255, int(p) & 255);
  };
  // A row that fails any test below is skipped, and the first row that passes them all decides.
  for (int y = 0; y < frame.height; y += 3) {
    int left = -1, right = -1;
    for (int x = 0; x < frame.width; ++x) {
      if (cell(x, y) == Cell::Green) {
        if (left < 0) left = x;
        right = x;
      }
    }
    const int width = right - left + 1;
    // Two pixels per cell is the least accepted; this also drops rows without green, where width
    // comes out as 1.
    if (left < 0 || width < 2 * kMarkerCells) continue;
    // One and a half cells from the left, the middle of the first bit cell. A plain green area
    // fails here, because that cell must be red or blue.
    const int first_bit = left + width * 3 / (2 * kMarkerCells);
    if (cell(first_bit, y) != Cell::Red && cell(first_bit, y) != Cell::Blue) continue;
    // The middle of the left green cell, followed up and down to measure the band's height;
    // dividing by the band's share gives the height of the whole picture.
    const int column = left + width / (2 * kMarkerCells);
    int top = y, bottom = y;
    while (top > 0 && cell(column, top - 1) == Cell::Green) --top;
    while (bottom + 1 < frame.height && cell(column, bottom + 1) == Cell::Green) ++bottom;
    const double height = (bottom - top + 1) / kMarkerBand;
    // Allows 5 percent either way: an aspect of 1.5 accepts 1.425 to 1.575.
    if (std::abs(width / height - aspect) > aspect * 0.05) continue;
    return PictureRect{double(left), double(top), double(width), height};
  }
  return std::nullopt;
}

std::optional<int> read_marker(const Frame& frame, const PictureRect& rect) {
  const double cell_width = rect.width / kMarkerCells;
  const int cy = int(rect.y + rect.height * kMarkerBand / 2);
  int number = 0, inverted = 0;
  for (int index = 0; index < kMarkerCells; ++index) {
    const int cx = int(rect.x + cell_width * (index + 0.5));
    int r = 0, g = 0, b = 0, n = 0;
    // Averages 25 samples, two pixels apart and up to four from the cell's centre, to even out
    // scaling and compression noise. A sample outside the frame gives up the whole reading.
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = cx + dx * 2, y = cy + dy * 2;
        if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return std::nullopt;
        const std::uint32_t p = frame.pixels[std::size_t(y) * frame.width + x];
        r += (p >> 16) & 255;
        g += (p >> 8) & 255;
        b += p & 255;
        ++n;
      }
    }
    const Cell cell = classify(r / n, g / n, b / n);
    if (cell == Cell::None) return std::nullopt;
    if (index == 0 || index == kMarkerCells - 1) {
      if (cell != Cell::Green) return std::nullopt;
    } else if (cell == Cell::Green) {
      return std::nullopt;
    } else if (cell == Cell::Blue) {
      if (index <= 10)
        number |= 1 << (index - 1);
      else
        inverted |= 1 << (index - 11);
    }
  }
  // Each bit must appear once plain and once inverted, so a single misread cell breaks the sum and
  // gives no number instead of a wrong one.
  if ((number ^ inverted) != kMaxMarkedNumber) return std::nullopt;
  return number;
}

// The mean absolute difference per channel, from 0 to 255, over every second pixel in both
// directions. The marker band is left out, so the number itself does not count. Frames of
// different sizes, or a rectangle with no samples, give 255, the greatest difference.
double picture_difference(const Frame& a, const Frame& b, const PictureRect& rect) {
  if (a.width != b.width || a.height != b.height) return 255;
  const int x0 = int(std::ceil(rect.x)) + 2, x1 = int(rect.x + rect.width) - 2;
  const int y0 = int(rect.y + rect.height * kMarkerBand) + 4, y1 = int(rect.y + rect.height) - 2;
  long long sum = 0, count = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, a.height); y += 2) {
    for (int x = std::max(x0, 0); x < std::min(x1, a.width); x += 2) {
      const std::uint32_t p = a.pixels[std::size_t(y) * a.width + x];
      const std::uint32_t q = b.pixels[std::size_t(y) * b.width + x];
      for (int shift = 0; shift <= 16; shift += 8) {
        sum += std::abs(int((p >> shift) & 255) - int((q >> shift) & 255));
      }
      count += 3;
    }
  }
  return count ? double(sum) / double(count) : 255;
}

}  // namespace rk::bench
