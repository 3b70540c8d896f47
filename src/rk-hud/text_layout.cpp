#include "rk-hud/text_layout.h"

#include <algorithm>

#include "rk-hud/hud_fallback.h"
#include "rk-hud/hud_math.h"
#include "rk-platform/utf8_text.h"

namespace rk::hud {
namespace {

struct ChosenFace {
  const HudFace* face;
  float fraction;
};

// Semibold falls back to bold and bold to semibold; without either the regular face is
// widened by 3 % (semibold) or 6 % (bold) of the size.
ChosenFace choose_face(const HudFonts& fonts, TextWeight weight) {
  const auto pick = [](const std::optional<HudFace>& face) -> std::optional<ChosenFace> {
    if (!face) return std::nullopt;
    return ChosenFace{&*face, face->embolden};
  };
  switch (static_cast<std::uint8_t>(weight)) {
    case 0:
      return {&fonts.regular, 0};
    case 1:
      if (auto c = pick(fonts.semibold)) return *c;
      if (auto c = pick(fonts.bold)) return *c;
      return {&fonts.regular, 0.03f};
    default:
      if (auto c = pick(fonts.bold)) return *c;
      if (auto c = pick(fonts.semibold)) return *c;
      return {&fonts.regular, 0.06f};
  }
}

// Each output column is the maximum of the source columns x - e .. x of its row.
void widen(RunGlyph& g, std::uint32_t e) {
  const std::uint32_t w = g.width + e;
  std::vector<std::uint8_t> out(std::size_t{w} * g.height);
  for (std::uint32_t row = 0; row < g.height; ++row) {
    const std::uint8_t* src = g.coverage.data() + std::size_t{row} * g.width;
    std::uint8_t* dst = out.data() + std::size_t{row} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t from = x >= e ? x - e : 0;
      const std::uint32_t to = std::min(g.width - 1, x);
      std::uint8_t m = 0;
      for (std::uint32_t k = from; k <= to; ++k) m = std::max(m, src[k]);
      dst[x] = m;
    }
  }
  g.coverage = std::move(out);
  g.width = w;
}

// Characters drawn over the one before them, which a cut must not part from it.
bool joins_previous(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_line_break(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The face that draws a character: the chosen face, else the first fallback face that has it,
// else the chosen face (its missing-glyph box).
const HudFace* face_of(const HudFonts& fonts, const ChosenFace& chosen, char32_t c) {
  if (chosen.face->glyph_index(c) != 0 || !fonts.fallback) return chosen.face;
  const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  if (control || is_line_break(c)) return chosen.face;
  const HudFace* face = fonts.fallback->face_for(c);
  return face ? face : chosen.face;
}

// A character's glyph, as the face that draws it has it.
GlyphRaster glyph_raster(const HudFonts& fonts, const ChosenFace& chosen, char32_t c, float size) {
  const HudFace* face = face_of(fonts, chosen, c);
  return face->rasterize(face->glyph_index(c), size);
}

// A glyph's advance as layout_text counts it.
float glyph_advance(const HudFonts& fonts, const ChosenFace& chosen, std::uint32_t e, char32_t c,
                    float size) {
  const GlyphRaster raster = glyph_raster(fonts, chosen, c, size);
  float advance = raster.advance;
  if (e > 0 && raster.width > 0 && raster.height > 0) advance += float(e);
  return advance;
}

}  // namespace

std::uint32_t embolden_pixels(float fraction, float size) {
  if (!(fraction > 0)) return 0;
  return std::max<std::uint32_t>(1, round_u32(fraction * size));
}

TextRun layout_text(const HudFonts& fonts, std::string_view text, float size, TextWeight weight) {
  const ChosenFace chosen = choose_face(fonts, weight);
  const std::uint32_t e = embolden_pixels(chosen.fraction, size);
  // The faces the text uses, by the shaper's number: the chosen one first.
  std::vector<const HudFace*> faces{chosen.face};
  const ShapingFaces shaping{
      [&](char32_t c) -> std::uint32_t {
        const HudFace* face = face_of(fonts, chosen, c);
        const auto known = std::find(faces.begin(), faces.end(), face);
        if (known != faces.end()) return static_cast<std::uint32_t>(known - faces.begin());
        faces.push_back(face);
        return static_cast<std::uint32_t>(faces.size() - 1);
      },
      [&](std::uint32_t face, char32_t c) { return faces[face]->glyph_index(c) != 0; },
      [&](std::uint32_t face) { return faces[face]->shaping_font(size); }};
  ShapedParagraph shaped =
      shape_paragraph(text, shaping, {BaseDirection::LeftToRight, /*kerning_and_ligatures=*/false});
  to_visual_order(shaped.glyphs);
  TextRun run;
  for (const ShapedGlyph& s : shaped.glyphs) {
    GlyphRaster raster = faces[s.face]->rasterize(s.glyph, size);
    // Where shaping kept the face's own advance, the rasteriser's unrounded one, so that a line
    // of Latin text is placed to the same pixels as it always was.
    RunGlyph g{std::move(raster.coverage),
               raster.width,
               raster.height,
               raster.xmin,
               raster.ymin,
               s.own_advance ? raster.advance : s.advance,
               run.width,
               s.x_offset,
               s.y_offset};
    if (e > 0 && g.width > 0 && g.height > 0) {
      widen(g, e);
      if (g.advance > 0) g.advance += float(e);  // a mark over its letter stays there
    }
    run.width += g.advance;
    run.glyphs.push_back(std::move(g));
  }
  return run;
}

std::string fit_text(const HudFonts& fonts, std::string_view text, float size, TextWeight weight,
                     float max_width, bool keep_end) {
  const auto fits = [&](std::string_view candidate) {
    return layout_text(fonts, candidate, size, weight).width <= max_width;
  };
  if (fits(text)) return std::string(text);
  const auto chars = platform::utf8_chars(text);
  const std::size_t n = chars.size();
  std::string candidate;
  if (!keep_end) {
    for (std::size_t k = n - 1; k >= 1 && n > 1; --k) {
      const char* end = chars[k - 1].bytes.data() + chars[k - 1].bytes.size();
      candidate.assign(text.data(), end);
      candidate += kEllipsis;
      if (fits(candidate)) return candidate;
    }
  } else {
    for (std::size_t k = 2; k <= n; ++k) {
      const char* begin = chars[k - 1].bytes.data();
      candidate.assign(kEllipsis);
      candidate.append(begin, text.data() + text.size());
      if (fits(candidate)) return candidate;
    }
  }
  return std::string(kEllipsis);
}

std::string fit_line(const HudFonts& fonts, std::string_view text, float size, TextWeight weight,
                     float max_width) {
  const ChosenFace chosen = choose_face(fonts, weight);
  const std::uint32_t e = embolden_pixels(chosen.fraction, size);
  const float limit = max_width >= 0 ? max_width : 0;  // not a number: no room
  const bool unbounded = limit >= 1e9f;                // nothing to measure
  const std::size_t most_chars =
      unbounded ? text.size() : std::max<std::size_t>(64, std::size_t(limit));
  std::string line;
  std::vector<std::size_t> ends;  // the line's byte length after each character
  std::vector<float> widths;      // the run's width after each character
  std::vector<char32_t> codes;
  float width = 0;
  bool cut = false, after_cr = false;
  char32_t first_left_out = 0;  // when the count ran out
  // In pieces, so that only what is looked at is decoded.
  for (std::string_view rest = text; !rest.empty() && !cut;) {
    const std::string_view piece = platform::utf8_head(rest, 256);
    rest.remove_prefix(piece.size());
    for (const platform::Utf8Char& ch : platform::utf8_chars(piece)) {
      const bool crlf = after_cr && ch.code == U'\n';
      after_cr = ch.code == U'\r';
      if (crlf) continue;
      if (codes.size() == most_chars) {
        cut = true;
        first_left_out = is_line_break(ch.code) ? U' ' : ch.code;
        break;
      }
      const bool space = is_line_break(ch.code);
      const char32_t code = space ? U' ' : ch.code;
      if (!unbounded) width += glyph_advance(fonts, chosen, e, code, size);
      if (space) {
        line += ' ';
      } else {
        line += ch.bytes;
      }
      ends.push_back(line.size());
      widths.push_back(width);
      codes.push_back(code);
      if (width > limit) {
        cut = true;
        break;
      }
    }
  }
  if (!cut) return line;
  float ellipsis = 0;
  for (const platform::Utf8Char& ch : platform::utf8_chars(kEllipsis)) {
    ellipsis += glyph_advance(fonts, chosen, e, ch.code, size);
  }
  // The longest head of n characters with "…" after it that fits, not parting a mark from its
  // character (the run's width of head + "…" is the head's width plus the ellipsis's).
  std::size_t n = widths.size();
  while (n > 0 && widths[n - 1] + ellipsis > limit) --n;
  while (n > 0 && joins_previous(n < codes.size() ? codes[n] : first_left_out)) --n;
  line.resize(n == 0 ? 0 : ends[n - 1]);
  line += kEllipsis;
  return line;
}

}  // namespace rk::hud
