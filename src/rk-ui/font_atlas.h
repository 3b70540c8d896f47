#pragma once
// The fonts of one GUI context at one pixels-per-point factor: every wanted (family, size) baked
// at size x pixels-per-point pixels into one atlas, with the glyphs the program's texts need
// (Latin, the typographic quotes and dashes, … • → ▸ ← ↑ ↓, the key symbols ⇧ ⌃ ⌘ ⌥ ⌫ and the
// thin space between a symbol and its key), and beyond them the characters the texts brought
// (names, descriptions, replies), each from the first face of the family that has it or else
// from the desktop's fallback faces. A face merged after the family's first is sized to that
// face's em (the toolkit sizes a font by its ascent plus descent, which for a Thai or Devanagari
// face is much taller than its em). The texture stays within the largest side given: the extra
// characters that do not fit are left out (they draw as the replacement character).
//
// Glyphs are rasterised by FreeType. The atlas texture is coverage in all four channels (white
// premultiplied by coverage), so the renderer's tint multiplies it directly. Main thread only.

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "rk-ui/fonts.h"

namespace rk::ui {

class FallbackFonts;

// The characters an atlas bakes beyond the standard ones, and where it finds their faces.
struct AtlasExtras {
  std::span<const ImWchar> chars;     // in the order the texts brought them
  FallbackFonts* fallback = nullptr;  // none: only the families' own faces
  std::uint32_t max_side = 8192;      // of the texture, in texels
};

// The characters every atlas holds, as the toolkit's zero-ended list of inclusive ranges.
const ImWchar* standard_glyph_ranges();

// The (family, size) pairs every context bakes: the text styles and the panels' sizes.
std::vector<FontId> standard_font_ids();

class FontAtlas {
 public:
  // Bakes each id of `ids` from `families`. When the faces cannot be used (a font the rasteriser
  // refuses), the toolkit's own font stands in for every family.
  static std::unique_ptr<FontAtlas> build(const FontFamilies& families, std::span<const FontId> ids,
                                          float pixels_per_point, const AtlasExtras& extras = {});
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  ImFontAtlas& imgui() { return *atlas_; }
  float pixels_per_point() const { return pixels_per_point_; }
  const std::vector<FontId>& ids() const { return ids_; }
  // The baked font of exactly this id, or null.
  ImFont* find(FontId id) const;
  // The baked font of the family nearest in size (any family when it has none).
  ImFont* nearest(FontId id) const;

  // How many of the extra characters it holds: the first ones, all of them unless the texture
  // would have grown past its largest side.
  std::size_t extra_count() const { return extra_count_; }
  // The faces merged into the font of a family, in order (the fallback faces after the family's).
  std::vector<std::string> face_names(FontFamily family) const;

  // The atlas texture: width x height RGBA, coverage in every channel. Taken once.
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::vector<std::uint8_t> take_pixels();

 private:
  FontAtlas() = default;
  bool bake(const FontFamilies& families, std::span<const ImWchar> extra_chars,
            FallbackFonts* fallback, std::uint32_t max_side);

  FontFamilies families_;  // the font bytes the atlas reads in place, kept for its lifetime
  std::unique_ptr<ImFontAtlas> atlas_;
  std::vector<FontId> ids_;
  std::vector<ImFont*> fonts_;  // by index of ids_
  ImVector<ImWchar> ranges_;    // the glyph ranges the toolkit reads while it builds
  std::size_t extra_count_ = 0;
  float pixels_per_point_ = 1.0f;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace rk::ui
