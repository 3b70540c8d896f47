// Runs are cut wherever the face, the bidirectional level or the script changes; each is shaped
// with the whole paragraph as its context, so that a letter joins across a change of face. A
// right-to-left run comes out of HarfBuzz in drawing order and is turned back into logical
// order, which to_visual_order undoes per line.

#include "rk-hud/text_shaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>

#include "rk-platform/utf8_text.h"

namespace rk::hud {

namespace {

// Characters that belong to the character before them and take its face.
bool continues_previous(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF)) {
    return true;
  }
  const hb_unicode_general_category_t category =
      hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// The face of each character: the caller's choice; marks and joiners stay with the character
// before them, and spaces take the face of the text before them when it has them, so that runs
// are not cut at every word.
std::vector<std::uint32_t> faces_of(std::span<const platform::Utf8Char> chars,
                                    const ShapingFaces& faces) {
  std::vector<std::uint32_t> face_of(chars.size(), 0);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    face_of[i] =
        i > 0 && continues_previous(chars[i].code) ? face_of[i - 1] : faces.face_for(chars[i].code);
  }
  for (std::size_t i = 1; i < chars.size(); ++i) {
    if (is_break_space(chars[i].code) && faces.has_char(face_of[i - 1], chars[i].code)) {
      face_of[i] = face_of[i - 1];
    }
  }
  return face_of;
}

// Each character's bidirectional level; the paragraph's own level last.
std::vector<FriBidiLevel> bidi_levels(std::span<const platform::Utf8Char> chars,
                                      BaseDirection direction, std::uint8_t& base_level) {
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiChar> codes(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) codes[i] = chars[i].code;
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size(), 0);
  fribidi_get_bidi_types(codes.data(), n, types.data());
  fribidi_get_bracket_types(codes.data(), n, types.data(), brackets.data());
  FriBidiParType base = direction == BaseDirection::LeftToRight ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) ==
      0) {
    std::fill(levels.begin(), levels.end(), 0);  // out of memory: left to right
    base = FRIBIDI_PAR_LTR;
  }
  base_level = base == FRIBIDI_PAR_RTL ? 1 : 0;
  return levels;
}

// Each character's script; characters of every script (spaces, digits, punctuation, marks)
// take the script of the text before them, or after them at the start.
std::vector<hb_script_t> scripts_of(std::span<const platform::Utf8Char> chars) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(chars.size(), HB_SCRIPT_COMMON);
  const auto shared = [](hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
  };
  hb_script_t last = HB_SCRIPT_COMMON;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const hb_script_t s = hb_unicode_script(unicode, chars[i].code);
    if (!shared(s)) last = s;
    scripts[i] = shared(s) ? last : s;
  }
  const auto first =
      std::find_if(scripts.begin(), scripts.end(), [&](hb_script_t s) { return !shared(s); });
  if (first != scripts.end()) std::fill(scripts.begin(), first, *first);
  return scripts;
}

}  // namespace

bool is_break_space(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) ||
         c == 0x205F || c == 0x3000;
}

ShapedParagraph shape_paragraph(std::string_view paragraph, const ShapingFaces& faces,
                                const ShapingOptions& options) {
  ShapedParagraph out;
  if (paragraph.empty()) return out;
  const std::vector<platform::Utf8Char> chars = platform::utf8_chars(paragraph);
  const std::vector<std::uint32_t> face_of = faces_of(chars, faces);
  const std::vector<FriBidiLevel> levels = bidi_levels(chars, options.direction, out.base_level);
  const std::vector<hb_script_t> scripts = scripts_of(chars);
  const auto offset_of = [&](std::size_t i) {
    return static_cast<std::uint32_t>(chars[i].bytes.data() - paragraph.data());
  };
  const hb_feature_t plain[] = {
      {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
  const bool all = options.kerning_and_ligatures;

  hb_buffer_t* buffer = hb_buffer_create();
  for (std::size_t start = 0; start < chars.size();) {
    std::size_t end = start + 1;
    while (end < chars.size() && face_of[end] == face_of[start] && levels[end] == levels[start] &&
           scripts[end] == scripts[start]) {
      ++end;
    }
    const ShapingFont font = faces.font(face_of[start]);
    const bool rtl = (levels[start] & 1) != 0;
    const std::uint32_t offset = offset_of(start);
    const std::uint32_t length =
        offset_of(end - 1) + static_cast<std::uint32_t>(chars[end - 1].bytes.size()) - offset;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, paragraph.data(), static_cast<int>(paragraph.size()), offset,
                       static_cast<int>(length));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, scripts[start]);
    hb_buffer_guess_segment_properties(buffer);  // the language
    hb_shape(font.font, buffer, all ? nullptr : plain, all ? 0 : 2);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const std::size_t first = out.glyphs.size();
    for (unsigned g = 0; g < count; ++g) {
      ShapedGlyph glyph;
      glyph.face = face_of[start];
      glyph.glyph = infos[g].codepoint;
      glyph.cluster = infos[g].cluster;
      glyph.advance = static_cast<float>(positions[g].x_advance) * font.px_per_unit;
      glyph.x_offset = static_cast<float>(positions[g].x_offset) * font.px_per_unit;
      glyph.y_offset = static_cast<float>(positions[g].y_offset) * font.px_per_unit;
      glyph.level = static_cast<std::uint8_t>(levels[start]);
      glyph.own_advance =
          positions[g].x_advance == hb_font_get_glyph_h_advance(font.font, infos[g].codepoint);
      out.glyphs.push_back(glyph);
    }
    if (rtl)
      std::reverse(out.glyphs.begin() + static_cast<std::ptrdiff_t>(first), out.glyphs.end());
    start = end;
  }
  hb_buffer_destroy(buffer);
  return out;
}

void to_visual_order(std::span<ShapedGlyph> line) {
  std::uint8_t highest = 0, lowest_odd = 0xFF;
  for (const ShapedGlyph& g : line) {
    highest = std::max(highest, g.level);
    if (g.level & 1) lowest_odd = std::min(lowest_odd, g.level);
  }
  for (std::uint8_t level = highest; level >= lowest_odd && level > 0; --level) {
    for (std::size_t i = 0; i < line.size();) {
      if (line[i].level < level) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < line.size() && line[end].level >= level) ++end;
      std::reverse(line.begin() + static_cast<std::ptrdiff_t>(i),
                   line.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
}

}  // namespace rk::hud
