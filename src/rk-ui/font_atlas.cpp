#include "font_atlas.h"

#include <imgui_freetype.h>

#include <cmath>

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
bool add_face(ImFontAtlas& atlas, const FontFace& face, float pixels, bool merge) {
  ImFontConfig config;
  config.SizePixels = pixels;
  config.MergeMode = merge;
  config.GlyphRanges = kGlyphRanges;
  config.EllipsisChar = 0x2026;
  config.GlyphOffset = ImVec2(0.0f, -face.raise * pixels);
  config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  if (!face.bytes) {
    return atlas.AddFontDefault(&config) != nullptr;
  }
  config.FontDataOwnedByAtlas = false;
  config.FontNo = 0;
  return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes->data()),
                                    int(face.bytes->size()), pixels, &config,
                                    kGlyphRanges) != nullptr;
}

FontFamilies toolkit_only() {
  FontFamilies out;
  const FontFace toolkit{.name = "imgui-default", .bytes = nullptr, .raise = 0.0f};
  for (auto* list : {&out.proportional, &out.semibold, &out.monospace}) list->push_back(toolkit);
  return out;
}

}  // namespace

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
                                            std::span<const FontId> ids, float pixels_per_point) {
  std::unique_ptr<FontAtlas> made(new FontAtlas());
  made->ids_.assign(ids.begin(), ids.end());
  made->pixels_per_point_ = pixels_per_point;
  if (!made->bake(families)) made->bake(toolkit_only());
  return made;
}

bool FontAtlas::bake(const FontFamilies& families) {
  atlas_ = std::make_unique<ImFontAtlas>();
  families_ = families;
  fonts_.clear();
  atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas_->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (const FontId& id : ids_) {
    const float pixels = std::max(1.0f, id.size * pixels_per_point_);
    const auto& faces = families_.of(id.family);
    ImFont* font = nullptr;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (!add_face(*atlas_, faces[i], pixels, i > 0)) return false;
      if (i == 0) font = atlas_->Fonts.back();
    }
    fonts_.push_back(font);
  }
  if (!atlas_->Build()) return false;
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
