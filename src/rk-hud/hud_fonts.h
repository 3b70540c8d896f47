#pragma once
// HudFonts: the HUD's text system, three faces of the system's sans-serif UI font (regular, and
// semibold and bold when installed) and the palette of the current theme. Built once at start-up
// by load_hud_fonts and owned by the application core; main thread only (nothing is locked).
// When no regular face loads there are no HudFonts and no HUD element is drawn.
//
//   auto fonts = rk::hud::load_hud_fonts();          // fontconfig's sans-serif, or RK_HUD_FONT
//   if (fonts) auto run = layout_text(*fonts, "Copied", 26, TextWeight::Regular);

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rk-hud/hud_palette.h"
#include "rk-hud/text_shaping.h"

namespace rk::hud {

// A face's horizontal line metrics in font units (descent negative).
struct LineMetrics {
  double ascent = 0;
  double descent = 0;
  double line_gap = 0;
  double units_per_em = 0;
};

// One glyph rasterised at a pixel size: 8-bit coverage rows top to bottom, the bitmap's left
// edge from the pen (xmin), its bottom edge from the baseline, upwards positive (ymin).
struct GlyphRaster {
  std::vector<std::uint8_t> coverage;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t xmin = 0;
  std::int32_t ymin = 0;
  float advance = 0;
};

// A parsed font face: the whole file held in memory, the parser's face over it.
class HudFace {
 public:
  // The face at face_index of the file; nothing when the file cannot be read or parsed.
  static std::optional<HudFace> load(const std::filesystem::path& path, int face_index = 0);

  HudFace(HudFace&&) noexcept;
  HudFace& operator=(HudFace&&) noexcept;
  ~HudFace();

  // Nothing when the face has no horizontal line metrics.
  const std::optional<LineMetrics>& line_metrics() const { return metrics_; }
  // The character map's glyph for c; 0 (the missing-glyph box) when the face lacks it.
  std::uint32_t glyph_index(char32_t c) const;
  // The glyph at size pixels to the em, unhinted; an empty bitmap (and advance 0) when the
  // rasteriser refuses the size or the glyph.
  GlyphRaster rasterize(std::uint32_t glyph, float size) const;
  // The face as the shaper uses it at size pixels to the em: HarfBuzz's font over the same
  // bytes, left at the face's own units.
  ShapingFont shaping_font(float size) const;

  // The fraction of the size by which layout widens this face's glyphs (0 for a face from a file).
  float embolden = 0;

 private:
  struct Impl;
  explicit HudFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::optional<LineMetrics> metrics_;
};

class HudFallback;

struct HudFonts {
  HudFace regular;  // its line metrics serve every element, whatever weight the text has
  std::optional<HudFace> semibold;
  std::optional<HudFace> bold;
  HudPalette palette = HudPalette::dark();
  // The faces for characters the three lack (the family's fontconfig fallback list, read as
  // characters ask); none: such characters draw the face's missing-glyph box.
  std::shared_ptr<HudFallback> fallback;
};

// The environment variable that replaces the system font: a family name (looked up in place of
// "sans-serif"), or the absolute path of a font file used as the regular face, the heavier
// weights then being emboldened from it.
inline constexpr const char* kHudFontVariable = "RK_HUD_FONT";

// The HUD fonts of this system (RK_HUD_FONT first, then fontconfig's "sans-serif"), with that
// family's fallback faces; the dark palette. Nothing when no regular face loads.
std::optional<HudFonts> load_hud_fonts();

// The first candidate that loads, or nothing. Failures move silently to the next candidate.
std::optional<HudFace> load_font_file(std::span<const std::filesystem::path> candidates);

// Line metrics at a pixel size, always from the regular face: line height max(1, ceil((ascent -
// descent + line gap) x size / em)) and the unrounded ascent (a line whose top is at y has its
// baseline at y + ascent). Nothing when the regular face has no line metrics.
std::optional<std::uint32_t> line_height(const HudFonts& fonts, float size);
std::optional<float> ascent(const HudFonts& fonts, float size);

// Both at once, as every element needs them: L(size) and A(size).
struct LineBox {
  std::uint32_t height = 0;
  float ascent = 0;
};
std::optional<LineBox> line_box(const HudFonts& fonts, float size);

}  // namespace rk::hud
