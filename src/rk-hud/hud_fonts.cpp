// The HUD faces through FreeType: a face is parsed from the whole file held in memory; glyphs are
// rasterised unhinted with FreeType's anti-aliasing, their advances taken unrounded.

#include "rk-hud/hud_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "rk-hud/hud_fallback.h"
#include "rk-platform/env.h"
#include "rk-platform/files.h"
#include "rk-platform/system_fonts.h"

namespace rk::hud {
namespace {

// No font file of any use is larger than this; a bigger one is not read.
constexpr std::uint64_t kMaxFontFileBytes = 256ull << 20;

}  // namespace

struct HudFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<std::uint8_t> bytes;  // FreeType and HarfBuzz read the face from here
  hb_blob_t* blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;  // at the face's units per em, never rescaled
  // This body runs before the members are destroyed, so the HarfBuzz objects and the FreeType face
  // are released while bytes still exists, and the face goes before its library. The null checks
  // let a half-built Impl from a failed load be torn down here too.
  ~Impl() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (blob) hb_blob_destroy(blob);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

HudFace::HudFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  const FT_Face f = impl_->face;
  // Without usable metrics metrics_ stays empty, and line_height and ascent then return nothing.
  // With ascender 1900, descender -500 and height 2500 the line gap comes out as 2500 - 2400 =
  // 100.
  const bool has_metrics =
      FT_IS_SCALABLE(f) && f->units_per_EM > 0 && (f->ascender != 0 || f->descender != 0);
  if (has_metrics) {
    // FreeType's height is ascender - descender + line gap.
    metrics_ = LineMetrics{double(f->ascender), double(f->descender),
                           double(f->height) - (double(f->ascender) - f->descender),
                           double(f->units_per_EM)};
  }
}
HudFace::HudFace(HudFace&&) noexcept = default;
HudFace& HudFace::operator=(HudFace&&) noexcept = default;
HudFace::~HudFace() = default;

std::optional<HudFace> HudFace::load(const std::filesystem::path& path, int face_index) {
  auto bytes = platform::read_file(path, kMaxFontFileBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(*bytes);
  if (FT_Init_FreeType(&impl->library) != 0) return std::nullopt;
  if (FT_New_Memory_Face(impl->library, impl->bytes.data(), FT_Long(impl->bytes.size()), face_index,
                         &impl->face) != 0) {
    // Keeps ~Impl from passing a face that was never opened to FT_Done_Face.
    impl->face = nullptr;
    return std::nullopt;
  }
  // The blob borrows bytes without copying and has no destroy callback, so bytes must not be
  // resized or replaced from here on. Moving a HudFace moves only the pointer to Impl, which
  // leaves these addresses valid.
  impl->blob = hb_blob_create(reinterpret_cast<const char*>(impl->bytes.data()),
                              static_cast<unsigned>(impl->bytes.size()), HB_MEMORY_MODE_READONLY,
                              nullptr, nullptr);
  impl->hb_face = hb_face_create(impl->blob, static_cast<unsigned>(face_index));
  impl->hb_font = hb_font_create(impl->hb_face);
  return HudFace(std::move(impl));
}

std::uint32_t HudFace::glyph_index(char32_t c) const {
  return FT_Get_Char_Index(impl_->face, FT_ULong(c));
}

GlyphRaster HudFace::rasterize(std::uint32_t glyph, float size) const {
  GlyphRaster out;
  const FT_Face f = impl_->face;
  // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: size 40 becomes 2560.
  // The negated test below also rejects NaN, and the upper bound of 1e6 units is 15625 pixels.
  const double units = std::round(size * 64);
  if (!(units >= 1) || units > 1e6) return out;
  if (FT_Set_Char_Size(f, 0, FT_F26Dot6(units), 72, 72) != 0) return out;
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) {
    return out;
  }
  const FT_GlyphSlot slot = f->glyph;
  // The linear advance is 16.16 fixed point, so 655360 means 10 pixels. It is stored before the
  // bitmap is checked, so a glyph without ink, such as a space, still moves the pen.
  out.advance = float(slot->linearHoriAdvance / 65536.0);
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return out;
  out.width = bm.width;
  out.height = bm.rows;
  out.xmin = slot->bitmap_left;
  // bitmap_top is the height of the top edge above the baseline: with a top of 20 and 25 rows,
  // ymin is -5.
  out.ymin = slot->bitmap_top - std::int32_t(bm.rows);
  out.coverage.resize(std::size_t{bm.width} * bm.rows);
  // Coverage is stretched to 0..255 whatever the number of grey levels. With 17 greys levels is
  // 16, and a value of 8 becomes 8 * 255 / 16 = 127.
  const int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
  for (unsigned row = 0; row < bm.rows; ++row) {
    // Source rows lie pitch bytes apart, which can differ from the width, while the rows of
    // coverage are packed without gaps.
    const std::uint8_t* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
    std::uint8_t* dst = out.coverage.data() + std::size_t{row} * bm.width;
    for (unsigned col = 0; col < bm.width; ++col) {
      dst[col] = levels == 255 ? src[col] : std::uint8_t(src[col] * 255 / levels);
    }
  }
  return out;
}

ShapingFont HudFace::shaping_font(float size) const {
  const unsigned upem = hb_face_get_upem(impl_->hb_face);
  // The second value converts font units to pixels: size 20 with 1000 units per em gives 0.02.
  // Zero units per em gives 0 instead of a division by zero.
  return {impl_->hb_font, upem > 0 ? size / float(upem) : 0.0f};
}

std::optional<HudFace> load_font_file(std::span<const std::filesystem::path> candidates) {
  for (const auto& path : candidates) {
    if (auto face = HudFace::load(path)) return face;
  }
  return std::nullopt;
}

std::optional<HudFonts> load_hud_fonts() {
  const std::optional<std::string> wish = platform::env_value(kHudFontVariable);
  // Only an absolute path counts as a file; a relative one is looked up as a family name.
  const bool wish_is_file = wish && std::filesystem::path(*wish).is_absolute();
  std::vector<std::string> families;
  if (wish && !wish->empty() && !wish_is_file) families.push_back(*wish);
  // Always the last entry, so a wished file or family that fails to load still ends at the system
  // font.
  families.push_back("sans-serif");

  // The regular face decides the family the heavier weights come from.
  std::optional<HudFace> regular;
  // Set only when the regular face came from an installed family. It stays empty for a face from a
  // file, which then gets no heavier faces and takes the fallback list of "sans-serif".
  std::optional<std::string> family;
  if (wish_is_file) regular = HudFace::load(*wish);
  for (std::size_t i = 0; !regular && i < families.size(); ++i) {
    const auto installed = platform::resolved_font_family(families[i]);
    if (!installed) continue;
    if (auto file = platform::installed_font_file(*installed, platform::FontWeight::Regular)) {
      regular = HudFace::load(*file);
      if (regular) family = *installed;
    }
  }
  if (!regular) return std::nullopt;

  HudFonts fonts{std::move(*regular), std::nullopt, std::nullopt, HudPalette::dark(), nullptr};
  // The first of the family's faces in these weights that loads.
  const auto heavier =
      [&](std::initializer_list<platform::FontWeight> weights) -> std::optional<HudFace> {
    if (!family) return std::nullopt;  // a face from a file has no heavier siblings
    std::vector<std::filesystem::path> candidates;
    for (const platform::FontWeight weight : weights) {
      if (auto file = platform::installed_font_file(*family, weight)) candidates.push_back(*file);
    }
    return load_font_file(candidates);
  };
  // Without a semibold face the bold one stands in for it.
  fonts.semibold = heavier({platform::FontWeight::Semibold, platform::FontWeight::Bold});
  fonts.bold = heavier({platform::FontWeight::Bold});
  fonts.fallback = std::make_shared<HudFallback>(family.value_or("sans-serif"));
  return fonts;
}

std::optional<std::uint32_t> line_height(const HudFonts& fonts, float size) {
  const auto& m = fonts.regular.line_metrics();
  if (!m) return std::nullopt;
  const double scale = size / m->units_per_em;
  // Descent is negative, so subtracting it adds to the height. With ascent 1900, descent -500, no
  // gap and 2000 units per em, size 26 gives 2400 * 0.013 = 31.2, rounded up to 32.
  const double h = std::ceil((m->ascent - m->descent + m->line_gap) * scale);
  // Written as a negation so that NaN also ends at 1, along with zero and negative heights. The
  // next line caps the value because converting a double beyond the range of uint32 is undefined.
  if (!(h >= 1)) return 1u;
  return h >= 4294967295.0 ? 4294967295u : std::uint32_t(h);
}

std::optional<float> ascent(const HudFonts& fonts, float size) {
  const auto& m = fonts.regular.line_metrics();
  if (!m) return std::nullopt;
  return float(m->ascent * (size / m->units_per_em));
}

std::optional<LineBox> line_box(const HudFonts& fonts, float size) {
  const auto h = line_height(fonts, size);
  const auto a = ascent(fonts, size);
  // Both values depend on the same line metrics, so they are present or absent together.
  if (!h || !a) return std::nullopt;
  return LineBox{*h, *a};
}

}  // namespace rk::hud
