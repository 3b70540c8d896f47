#pragma once
// One-line HUD text: shaped as one left-to-right paragraph (a right-to-left name reads from
// the right, joined; marks and conjuncts in place), each run with the face that draws it (the
// chosen face, else the fallback face that has the character), without kerning or optional
// ligatures; each glyph rasterised afresh at the size (no cache), widened for synthetic weights,
// placed by the sum of the advances before it in drawing order; and fitting a text to a width
// with an ellipsis.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rk-hud/hud_fonts.h"

namespace rk::hud {

// 0 Regular, 1 Semibold, any other value Bold (callers pass 2).
enum class TextWeight : std::uint8_t { Regular = 0, Semibold = 1, Bold = 2 };

struct RunGlyph {
  std::vector<std::uint8_t> coverage;  // width x height, rows top to bottom
  std::uint32_t width = 0;             // grown by the emboldening
  std::uint32_t height = 0;
  std::int32_t xmin = 0;  // the bitmap's left edge from the pen position
  std::int32_t ymin = 0;  // the bitmap's bottom edge from the baseline, upwards positive
  float advance = 0;      // plus the emboldening for a glyph with a non-empty bitmap that moves
                          // the pen (a mark does not)
  float pen_x = 0;        // the sum of the advances before this glyph
  float x_offset = 0;     // where the shaper moved the glyph from its pen position (a mark)
  float y_offset = 0;     // upwards positive
};

struct TextRun {
  std::vector<RunGlyph> glyphs;  // in drawing order, left to right
  float width = 0;               // the sum of all advances: the text's measured width
};

// The emboldening in whole pixels for a face fraction at a size: 0 for a fraction at most 0,
// else max(1, round(fraction x size)).
std::uint32_t embolden_pixels(float fraction, float size);

// The run of text (UTF-8; ill-formed bytes show as U+FFFD) at size pixels to the em.
TextRun layout_text(const HudFonts& fonts, std::string_view text, float size, TextWeight weight);

// text itself when its run fits max_width; else the longest head followed by "…" (keep_end
// false) or "…" followed by the longest tail (keep_end true) that fits, each candidate laid out
// in full; "…" alone when none does.
std::string fit_text(const HudFonts& fonts, std::string_view text, float size, TextWeight weight,
                     float max_width, bool keep_end);

// text as one line no wider than max_width: each line break (CR LF, LF, CR, VT, FF, U+0085,
// U+2028, U+2029) becomes a space; a text whose run is wider is cut after the longest head of
// whole characters (combining marks stay with the character they follow) that fits followed by
// "…", or "…" alone when none does. Only the characters the width can hold are measured, and
// at most max(max_width, 64) of them are taken, so a text of any length costs what the width
// holds. An unbounded width (1e9 or more, or infinity) only turns the line breaks into spaces.
std::string fit_line(const HudFonts& fonts, std::string_view text, float size, TextWeight weight,
                     float max_width);

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace rk::hud
