#pragma once
// Shaping of one paragraph of text, for the HUD's text and the subtitles alike: each character
// drawn by the face its caller picks (marks and joiners stay with the character before them,
// spaces with the text around them), the paragraph's bidirectional levels (FriBiDi), each run of
// one face, one level and one script shaped by HarfBuzz; and a line's glyphs put in the order
// they are drawn in, left to right.
//
//   ShapingFaces faces{face_for, has_char, font_of};
//   ShapedParagraph p = shape_paragraph("سلام.jpg", faces, {BaseDirection::LeftToRight, false});
//   to_visual_order(p.glyphs);   // per line, after any wrapping
//
// The caller owns the faces and their HarfBuzz fonts; one thread at a time per set of faces.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

struct hb_font_t;

namespace rk::hud {

// One shaped glyph, in logical order. advance and the offsets are pixels; cluster is the byte
// offset in the paragraph of the character the glyph starts at.
struct ShapedGlyph {
  std::uint32_t face = 0;
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;
  float advance = 0;
  float x_offset = 0;
  float y_offset = 0;        // upwards positive
  std::uint8_t level = 0;    // the bidirectional embedding level: odd is right to left
  bool own_advance = false;  // advance is the face's own for the glyph: shaping left it as it is
  bool space = false;  // white space: a line may wrap after it, nothing is drawn at a line end
  bool break_before = false;  // a line may wrap before this glyph
  bool right_to_left() const { return (level & 1) != 0; }
};

struct ShapedParagraph {
  std::vector<ShapedGlyph> glyphs;
  std::uint8_t base_level = 0;  // the paragraph's own level (1 when it reads right to left)
};

// A face as HarfBuzz shapes with it: its font at the scale the owner set, and the pixels one
// unit of that scale makes.
struct ShapingFont {
  hb_font_t* font = nullptr;
  float px_per_unit = 1;
};

// What the shaper asks of the caller's faces, each named by the caller's number for it.
struct ShapingFaces {
  std::function<std::uint32_t(char32_t)> face_for;        // the face that draws the character
  std::function<bool(std::uint32_t, char32_t)> has_char;  // the face has a glyph for it
  std::function<ShapingFont(std::uint32_t)> font;
};

enum class BaseDirection : std::uint8_t {
  LeftToRight,  // the paragraph reads left to right, whatever it holds (the HUD's own lines)
  FirstStrong,  // the direction of its first letter that has one (a subtitle's line)
};

struct ShapingOptions {
  BaseDirection direction = BaseDirection::FirstStrong;
  // false: no kerning and none of the ligatures a font offers by choice (fi, fl), as the HUD's
  // own lines have always been drawn; the forms a script needs (Arabic's lam-alef, Devanagari's
  // conjuncts) are made either way.
  bool kerning_and_ligatures = true;
};

// White space a line may wrap after (the no-break spaces are not).
bool is_break_space(char32_t c);

// The paragraph (UTF-8 without line breaks; an ill-formed byte is U+FFFD) shaped.
ShapedParagraph shape_paragraph(std::string_view paragraph, const ShapingFaces& faces,
                                const ShapingOptions& options);

// The glyphs of one line, a piece of a shaped paragraph in its order, put in drawing order:
// from the highest level down to the lowest odd one, every stretch at that level or above is
// reversed.
void to_visual_order(std::span<ShapedGlyph> line);

}  // namespace rk::hud
