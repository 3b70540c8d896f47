#pragma once
// The marker band: a file's number written across the top eighth of its picture as a row of
// large coloured cells, readable in any viewer's window at any fitted size:
//   green | 10 bits of the number | the same 10 bits inverted | green
// (a bit is red for 0, blue for 1). A window showing no picture, a half-drawn one or anything
// but such a row reads as no number at all.

#include <optional>

#include "picture_folders.h"
#include "x_display.h"

namespace rk::bench {

inline constexpr int kMarkerCells = 22;
inline constexpr double kMarkerBand = 0.125;  // of the picture's height
inline constexpr int kMaxMarkedNumber = 1023;

void stamp_marker(RgbPicture& picture, int number);

// Where the picture sits in the window.
struct PictureRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// Finds the picture in a frame by its marker band (each viewer places it its own way: below a
// toolbar, above a status bar), for pictures of the given aspect ratio (width / height).
std::optional<PictureRect> find_picture(const Frame& frame, double aspect);

std::optional<int> read_marker(const Frame& frame, const PictureRect& rect);

// Mean absolute difference per channel (0..255) between two frames over the picture below its
// marker band, on a sparse grid: 0 for the same rendering, more for a blurrier or other one.
double picture_difference(const Frame& a, const Frame& b, const PictureRect& rect);

}  // namespace rk::bench
