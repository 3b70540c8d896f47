#include "font_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include <cmath>
#include <map>
#include <utility>

#include "rk-ui/fallback_fonts.h"

namespace rk::ui {

namespace {

// Latin and the symbols of the program's own texts (menus, chips, panels, key names).
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x017F,  // Latin Extended-A
    0x2009, 0x2009,  // thin space, between a key symbol and its key
    0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
    0x2030, 0x203A,  // per mille, primes, angle quotes
    0x2190, 0x2193,  // ← ↑ → ↓
    0x21E7, 0x21E7,  // ⇧
    0x2212, 0x2212,  // −
    0x2303, 0x2303,  // ⌃
    0x2318, 0x2318,  // ⌘
    0x2325, 0x2325,  // ⌥
    0x232B, 0x232B,  // ⌫
    0x25B8, 0x25B8,  // ▸
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// Adds one face of a family at `pixels`, merged into the font begun by the family's first face.
// The toolkit takes each character from the first face of the font that has it.
bool add_face(ImFontAtlas& atlas, const FontFace& face, float pixels, bool merge,
              const ImWchar* ranges) {
  ImFontConfig config;
  config.SizePixels = pixels;
  config.MergeMode = merge;
  config.GlyphRanges = ranges;
  config.EllipsisChar = 0x2026;
  config.GlyphOffset = ImVec2(0.0f, -face.raise * pixels);
  config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  if (!face.bytes) {
    return atlas.AddFontDefault(&config) != nullptr;
  }
  // The toolkit copies bytes it does not own, once for every font they are merged into (nine
  // copies of a 5 MB CJK face that stayed with the atlas). It is handed the family's bytes as if
  // it owned them, so that it reads them in place, and is told afterwards that it does not, so
  // that it never frees them: the atlas keeps the families, and so the bytes, for its lifetime.
  config.FontDataOwnedByAtlas = true;
  config.FontNo = face.index;
  if (!atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes->data()),
                                  int(face.bytes->size()), pixels, &config, ranges)) {
    return false;
  }
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return true;
}

// The toolkit's FreeType builder rasterises a font at its SizePixels cut to whole pixels, and
// takes that as the face's ascent plus descent, not its em: faces whose lines are taller than
// their em (a Thai or Devanagari face, for its marks above and below) would come out smaller
// than the face they are merged into. This measures each face's line in ems, so that a borrowed
// face can be given the em of the family's first face.
class LineHeights {
 public:
  LineHeights() {
    if (FT_Init_FreeType(&ft_) != 0) ft_ = nullptr;
  }
  ~LineHeights() {
    if (ft_) FT_Done_FreeType(ft_);
  }
  LineHeights(const LineHeights&) = delete;
  LineHeights& operator=(const LineHeights&) = delete;

  // Ascent plus descent of the face a config reads, in ems; 0 when it cannot tell.
  float in_ems(const ImFontConfig& config) {
    auto [it, inserted] = known_.try_emplace({config.FontData, config.FontNo}, 0.0f);
    FT_Face face = nullptr;
    if (inserted && ft_ &&
        FT_New_Memory_Face(ft_, static_cast<const FT_Byte*>(config.FontData),
                           FT_Long(config.FontDataSize), config.FontNo, &face) == 0) {
      if (face->units_per_EM > 0 && face->ascender - face->descender > 0) {
        it->second = float(face->ascender - face->descender) / float(face->units_per_EM);
      }
      FT_Done_Face(face);
    }
    return it->second;
  }

 private:
  FT_Library ft_ = nullptr;
  std::map<std::pair<const void*, int>, float> known_;
};

FontFamilies toolkit_only() {
  FontFamilies out;
  const FontFace toolkit{.name = "imgui-default", .bytes = nullptr, .raise = 0.0f};
  for (auto* list : {&out.proportional, &out.semibold, &out.monospace}) list->push_back(toolkit);
  return out;
}

}  // namespace

const ImWchar* standard_glyph_ranges() { return kGlyphRanges; }

std::vector<FontId> standard_font_ids() {
  std::vector<FontId> ids;
  for (float size : {10.5f, 12.0f, 12.5f, 14.0f, 14.5f, 26.0f}) {
    ids.push_back({size, FontFamily::Proportional});
  }
  for (float size : {13.5f, 17.0f}) ids.push_back({size, FontFamily::Semibold});
  ids.push_back({13.0f, FontFamily::Monospace});
  return ids;
}

FontAtlas::~FontAtlas() = default;

std::unique_ptr<FontAtlas> FontAtlas::build(const FontFamilies& families,
                                            std::span<const FontId> ids, float pixels_per_point,
                                            const AtlasExtras& extras) {
  std::unique_ptr<FontAtlas> made(new FontAtlas());
  made->ids_.assign(ids.begin(), ids.end());
  made->pixels_per_point_ = pixels_per_point;
  // Past the largest side, half the extra characters are left out at a time.
  std::size_t count = extras.chars.size();
  while (!made->bake(families, extras.chars.first(count), extras.fallback, extras.max_side) &&
         count > 0) {
    count /= 2;
  }
  if (!made->atlas_ || made->width_ == 0) made->bake(toolkit_only(), {}, nullptr, extras.max_side);
  return made;
}

std::vector<std::string> FontAtlas::face_names(FontFamily family) const {
  return families_.names(family);
}

bool FontAtlas::bake(const FontFamilies& families, std::span<const ImWchar> extra_chars,
                     FallbackFonts* fallback, std::uint32_t max_side) {
  atlas_ = std::make_unique<ImFontAtlas>();
  families_ = families;
  fonts_.clear();
  width_ = height_ = 0;
  extra_count_ = extra_chars.size();
  ImFontGlyphRangesBuilder ranges;
  ranges.AddRanges(kGlyphRanges);
  for (ImWchar c : extra_chars) ranges.AddChar(c);
  ranges_.clear();
  ranges.BuildRanges(&ranges_);
  if (fallback && !extra_chars.empty()) {
    for (auto* faces : {&families_.proportional, &families_.semibold, &families_.monospace}) {
      const std::vector<FontFace> more = fallback->faces_for(*faces, extra_chars);
      faces->insert(faces->end(), more.begin(), more.end());
    }
  }
  atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas_->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  LineHeights lines;
  for (const FontId& id : ids_) {
    const float pixels = std::max(1.0f, id.size * pixels_per_point_);
    const auto& faces = families_.of(id.family);
    ImFont* font = nullptr;
    float em = 0;  // pixels to the em of the family's first face, as the builder draws it
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (!add_face(*atlas_, faces[i], pixels, i > 0, ranges_.Data)) return false;
      ImFontConfig& added = atlas_->ConfigData.back();
      const float line = lines.in_ems(added);
      if (i == 0) {
        font = atlas_->Fonts.back();
        if (line > 0) em = std::floor(pixels) / line;
      } else if (em > 0 && line > 0) {
        // Whole pixels, which the builder keeps as they are.
        added.SizePixels = std::max(1.0f, std::round(em * line));
      }
    }
    fonts_.push_back(font);
  }
  if (!atlas_->Build()) return false;
  if (std::uint32_t(atlas_->TexWidth) > max_side) {
    atlas_->TexDesiredWidth = int(max_side);
    if (!atlas_->Build()) return false;
  }
  // The standard characters are kept whatever their size (they fit every device there is).
  if (!extra_chars.empty() &&
      (std::uint32_t(atlas_->TexWidth) > max_side || std::uint32_t(atlas_->TexHeight) > max_side)) {
    return false;
  }
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  atlas_->GetTexDataAsAlpha8(&alpha, &w, &h);
  width_ = std::uint32_t(w);
  height_ = std::uint32_t(h);
  pixels_.resize(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
    for (int c = 0; c < 4; ++c) pixels_[i * 4 + std::size_t(c)] = alpha[i];
  }
  atlas_->ClearTexData();
  return true;
}

ImFont* FontAtlas::find(FontId id) const {
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] == id) return fonts_[i];
  }
  return nullptr;
}

ImFont* FontAtlas::nearest(FontId id) const {
  ImFont* best = nullptr;
  float best_distance = 0;
  bool best_same_family = false;
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    const bool same_family = ids_[i].family == id.family;
    const float distance = std::abs(ids_[i].size - id.size);
    if (!best || (same_family && !best_same_family) ||
        (same_family == best_same_family && distance < best_distance)) {
      best = fonts_[i];
      best_distance = distance;
      best_same_family = same_family;
    }
  }
  return best;
}

std::vector<std::uint8_t> FontAtlas::take_pixels() { return std::move(pixels_); }

}  // namespace rk::ui
