// Faces are read whole into memory once; FreeType and HarfBuzz both work on those bytes.
// HarfBuzz shapes with its own OpenType functions at the size's scale (26.6 fixed point), so
// advances do not depend on FreeType's hinting; FreeType draws the glyphs unhinted.

#include "rk-hud/subtitle_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "rk-platform/files.h"
#include "rk-platform/utf8_text.h"

namespace rk::hud {

namespace {

// The limit handed to read_file for one font file: 256 << 20 bytes, or 256 MiB, a length that also
// fits the unsigned that hb_blob_create takes.
constexpr std::uint64_t kMaxFontFileBytes = 256ull << 20;
constexpr std::size_t kMaxChainFaces = 16;
// Glyph images kept before the cache starts over (sizes change with the window).
constexpr std::size_t kMaxCachedGlyphs = 8192;

// Scripts written without spaces between words: a line may wrap between any two characters.
bool is_wide_script(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3100 && c <= 0x312F) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// The size in 26.6 units, kept within 1 and 1 << 24: 20.5 px gives 1312. shape, metrics and
// glyph_image all convert here, so advances, line metrics and cached images agree on one size.
hb_position_t scale_64(float size) {
  return static_cast<hb_position_t>(std::clamp(std::lround(double(size) * 64), 1l, 1l << 24));
}

}  // namespace

struct SubtitleFonts::Library {
  FT_Library ft = nullptr;
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

// A destructor's body runs before the members are destroyed, so bytes outlives the handles that
// read from it. Handles stay null where load_face gave up half way.
struct SubtitleFonts::Face {
  std::vector<std::uint8_t> bytes;  // FreeType and HarfBuzz read the face from here
  FT_Face ft = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  ~Face() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (blob) hb_blob_destroy(blob);
    if (ft) FT_Done_Face(ft);
  }
  // FreeType gives index 0, the missing glyph, for a character the face does not map.
  bool has_char(char32_t c) const { return FT_Get_Char_Index(ft, FT_ULong(c)) != 0; }
};

SubtitleFonts::SubtitleFonts() : library_(std::make_unique<Library>()) {
  // A null library makes load_face refuse every face, so chains come out empty and nothing is
  // drawn.
  if (FT_Init_FreeType(&library_->ft) != 0) library_->ft = nullptr;
}
// FT_Done_FreeType also discards the faces still open in it; a Face destroyed afterwards would
// hand FT_Done_Face freed memory.
SubtitleFonts::~SubtitleFonts() {
  glyphs_.clear();
  faces_.clear();  // before the library
}

std::unique_ptr<SubtitleFonts> SubtitleFonts::system() {
  return std::unique_ptr<SubtitleFonts>(new SubtitleFonts());
}

std::unique_ptr<SubtitleFonts> SubtitleFonts::from_files(
    std::span<const std::filesystem::path> files) {
  std::unique_ptr<SubtitleFonts> fonts(new SubtitleFonts());
  std::vector<std::uint32_t> chain;
  for (const auto& file : files) {
    // Index 0 takes the first face of a collection file. A file that does not load is skipped and
    // the rest keep their order.
    if (auto id = fonts->load_face({file, 0})) chain.push_back(*id);
  }
  // Set even when no file loaded: chain() then returns an empty list and does not turn to the
  // system's fonts.
  fonts->fixed_chain_ = std::move(chain);
  return fonts;
}

// Returns an index into faces_, which only grows until destruction, so an id stays good for the
// life of the object. A failure adds no entry to face_by_file_, so the next request for that file
// tries it again.
std::optional<std::uint32_t> SubtitleFonts::load_face(const platform::FontFace& font) {
  const std::string key = font.file.string() + "#" + std::to_string(font.index);
  if (auto it = face_by_file_.find(key); it != face_by_file_.end()) return it->second;
  if (!library_->ft) return std::nullopt;
  auto bytes = platform::read_file(font.file, kMaxFontFileBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  auto face = std::make_unique<Face>();
  // The bytes must be in their lasting place before the face is opened, because FreeType keeps the
  // pointer and copies nothing. Moving the unique_ptr into faces_ later leaves the buffer where it
  // is.
  face->bytes = std::move(*bytes);
  if (FT_New_Memory_Face(library_->ft, face->bytes.data(), FT_Long(face->bytes.size()), font.index,
                         &face->ft) != 0) {
    face->ft = nullptr;
    return std::nullopt;
  }
  // FreeType selects a Unicode charmap on opening when there is one. With no charmap selected
  // has_char would find nothing, so the face is of no use in a chain.
  if (!face->ft->charmap) return std::nullopt;
  // Read-only mode without a destroy callback: the blob refers to the bytes and face->bytes goes
  // on owning them.
  face->blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes.data()),
                              static_cast<unsigned>(face->bytes.size()), HB_MEMORY_MODE_READONLY,
                              nullptr, nullptr);
  face->hb_face = hb_face_create(face->blob, static_cast<unsigned>(font.index));
  face->hb_font = hb_font_create(face->hb_face);
  // Taken before the push, so it is the index the new face gets.
  const auto id = static_cast<std::uint32_t>(faces_.size());
  faces_.push_back(std::move(face));
  face_by_file_.emplace(key, id);
  return id;
}

// Answers are kept by family, empty ones too. References into the map survive later insertions, so
// a caller may hold one while other families are added.
const std::vector<std::uint32_t>& SubtitleFonts::chain(const std::optional<std::string>& family) {
  if (fixed_chain_) return *fixed_chain_;
  const std::string key = family.value_or("");
  if (auto it = chains_.find(key); it != chains_.end()) return it->second;
  std::vector<std::uint32_t> ids;
  for (const auto& font :
       platform::font_fallback_faces(family ? *family : "sans-serif", kMaxChainFaces)) {
    if (auto id = load_face(font)) ids.push_back(*id);
  }
  // A family without one loadable face gets a copy of the default chain under its own key. The
  // inner call has no family, so it cannot come back to this line.
  if (ids.empty() && family) return chains_[key] = chain(std::nullopt);
  return chains_[key] = std::move(ids);
}

ShapedParagraph SubtitleFonts::shape(std::span<const std::uint32_t> chain,
                                     std::string_view paragraph, float size) {
  ShapedParagraph out;
  if (chain.empty() || paragraph.empty()) return out;
  // A character is drawn by the first face of the chain that has it; one that no face has by
  // the first (its missing-glyph box).
  const hb_position_t scale = scale_64(size);
  const ShapingFaces faces{
      [&](char32_t c) {
        for (std::uint32_t id : chain) {
          if (faces_[id]->has_char(c)) return id;
        }
        return chain[0];
      },
      [&](std::uint32_t face, char32_t c) { return faces_[face]->has_char(c); },
      [&](std::uint32_t face) {
        // One hb_font serves every size, so its scale is set each time the font is handed out;
        // metrics changes the same scale. The 1/64 turns positions into pixels: an advance of 640
        // is 10 px.
        hb_font_t* font = faces_[face]->hb_font;
        hb_font_set_scale(font, scale, scale);
        return ShapingFont{font, 1.0f / 64};
      }};
  out = shape_paragraph(paragraph, faces, {BaseDirection::FirstStrong, true});

  // Wrap opportunities: after white space, and around the characters of scripts without spaces.
  const std::vector<platform::Utf8Char> chars = platform::utf8_chars(paragraph);
  // Finds the first character starting after the byte offset and steps back one, to the character
  // holding that byte. With "é!" the characters start at bytes 0 and 2, so offset 2 gives index 1.
  // It compares addresses, so chars must view into paragraph.
  const auto char_at = [&](std::uint32_t offset) {
    const auto it = std::upper_bound(
        chars.begin(), chars.end(), paragraph.data() + offset,
        [](const char* at, const platform::Utf8Char& c) { return at < c.bytes.data(); });
    return static_cast<std::size_t>(it - chars.begin()) - 1;
  };
  std::vector<ShapedGlyph>& glyphs = out.glyphs;
  for (std::size_t g = 0; g < glyphs.size(); ++g) {
    const std::size_t c = char_at(glyphs[g].cluster);
    glyphs[g].space = is_break_space(chars[c].code);
    const bool first_of_cluster = g == 0 || glyphs[g - 1].cluster != glyphs[g].cluster;
    // Only a cluster's first glyph may carry a break, so wrap does not part a cluster there. A
    // space gets none either and so stays with the word before it: in "ab cd" the one break is
    // before "c".
    if (!first_of_cluster || c == 0 || glyphs[g].space) continue;
    const char32_t before = chars[c - 1].code;
    glyphs[g].break_before =
        is_break_space(before) || is_wide_script(before) || is_wide_script(chars[c].code);
  }
  return out;
}

VerticalMetrics SubtitleFonts::metrics(std::uint32_t face, float size) {
  hb_font_t* font = faces_[face]->hb_font;
  const hb_position_t scale = scale_64(size);
  hb_font_set_scale(font, scale, scale);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(font, &extents);
  // HarfBuzz counts the descender as negative below the baseline, hence the sign: 1216 and -320
  // give an ascent of 19 and a descent of 5.
  return {extents.ascender / 64.0f, -extents.descender / 64.0f};
}

namespace {

// An image's coverage scaled by factor with area averaging (bitmap-only fonts come in fixed
// sizes).
GlyphImage scaled(const GlyphImage& image, double factor) {
  GlyphImage out;
  out.width = std::max(1u, static_cast<std::uint32_t>(std::lround(image.width * factor)));
  out.height = std::max(1u, static_cast<std::uint32_t>(std::lround(image.height * factor)));
  out.left = static_cast<std::int32_t>(std::lround(image.left * factor));
  out.top = static_cast<std::int32_t>(std::lround(image.top * factor));
  out.coverage.resize(std::size_t{out.width} * out.height);
  // Taken from the rounded sizes, not from factor, so the output spans the source exactly. Width
  // 10 at 0.25 rounds to 3, a step of 3.33, and the output pixels average source columns 0-3, 3-6
  // and 6-9.
  const double sx = double(image.width) / out.width, sy = double(image.height) / out.height;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const auto y0 = static_cast<std::uint32_t>(y * sy);
    // At least one source row, also when enlarging makes the step smaller than 1.
    const auto y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::ceil((y + 1) * sy)));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const auto x0 = static_cast<std::uint32_t>(x * sx);
      const auto x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::ceil((x + 1) * sx)));
      std::uint32_t sum = 0, n = 0;
      for (std::uint32_t v = y0; v < std::min(y1, image.height); ++v) {
        for (std::uint32_t u = x0; u < std::min(x1, image.width); ++u) {
          sum += image.coverage[std::size_t{v} * image.width + u];
          ++n;
        }
      }
      out.coverage[std::size_t{y} * out.width + x] = static_cast<std::uint8_t>(n ? sum / n : 0);
    }
  }
  return out;
}

// The coverage of the glyph in the face's glyph slot: gray levels as they are, one-bit pixels
// as 0 or 255, colour (BGRA) pixels by their alpha; sub-pixel images are not drawn.
std::optional<GlyphImage> slot_image(FT_GlyphSlot slot) {
  const FT_Bitmap& bm = slot->bitmap;
  // Glyphs such as the space have no pixels; glyph_image caches that answer as "none".
  if (bm.width == 0 || bm.rows == 0) return std::nullopt;
  GlyphImage image;
  image.width = bm.width;
  image.height = bm.rows;
  image.left = slot->bitmap_left;
  image.top = slot->bitmap_top;
  image.coverage.resize(std::size_t{bm.width} * bm.rows);
  for (unsigned y = 0; y < bm.rows; ++y) {
    // pitch is the signed distance in bytes between rows and may include padding, so rows cannot
    // be stepped by width.
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    std::uint8_t* dst = image.coverage.data() + std::size_t{y} * bm.width;
    for (unsigned x = 0; x < bm.width; ++x) {
      switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
          // Fewer levels are stretched to 0..255: with 16 levels, 8 becomes 136 and 15 becomes
          // 255. The max avoids dividing by zero.
          dst[x] = bm.num_grays == 256
                       ? row[x]
                       : static_cast<std::uint8_t>(row[x] * 255 / std::max(1, bm.num_grays - 1));
          break;
        case FT_PIXEL_MODE_MONO:
          // The leftmost pixel is the highest bit: x = 9 reads bit 6 of the second byte.
          dst[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
          break;
        case FT_PIXEL_MODE_BGRA:
          dst[x] = row[x * 4 + 3];
          break;
        default:
          return std::nullopt;
      }
    }
  }
  return image;
}

}  // namespace

// The pointer leads into the cache and holds until the cache is cleared, which a later call may
// do, so use the image before asking for another.
const GlyphImage* SubtitleFonts::glyph_image(std::uint32_t face_id, std::uint32_t glyph,
                                             float size) {
  const GlyphKey key{face_id, glyph, scale_64(size)};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second ? &*it->second : nullptr;
  if (glyphs_.size() >= kMaxCachedGlyphs) glyphs_.clear();
  std::optional<GlyphImage> image;
  const FT_Face ft = faces_[face_id]->ft;
  double factor = 1;
  bool sized = false;
  if (FT_IS_SCALABLE(ft)) {
    // At 72 dpi a point is a pixel, so the 26.6 size passes unchanged; width 0 means the same as
    // the height.
    sized = FT_Set_Char_Size(ft, 0, key.size_64, 72, 72) == 0;
  } else if (ft->num_fixed_sizes > 0) {
    // The smallest strike at least as large as the size, else the largest; scaled afterwards.
    int best = 0;
    // y_ppem is 26.6 like size_64. For 32 px out of strikes of 20, 40 and 64 px this picks 40 and
    // factor becomes 0.8; for 100 px it picks 64 and enlarges by 1.5625.
    for (int i = 1; i < ft->num_fixed_sizes; ++i) {
      const auto ppem = ft->available_sizes[i].y_ppem, best_ppem = ft->available_sizes[best].y_ppem;
      const bool fits = ppem >= key.size_64, best_fits = best_ppem >= key.size_64;
      if ((fits && (!best_fits || ppem < best_ppem)) || (!fits && !best_fits && ppem > best_ppem)) {
        best = i;
      }
    }
    sized = FT_Select_Size(ft, best) == 0;
    const double ppem = ft->available_sizes[best].y_ppem / 64.0;
    if (ppem > 0) factor = size / ppem;
  }
  if (sized && FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_COLOR) == 0 &&
      (ft->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
       FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0)) {
    image = slot_image(ft->glyph);
    if (image && std::abs(factor - 1) > 1e-3) image = scaled(*image, factor);
  }
  // Failures are stored as well, so a glyph that cannot be drawn is not loaded again for every
  // rendering.
  const auto [it, _] = glyphs_.emplace(key, std::move(image));
  return it->second ? &*it->second : nullptr;
}

}  // namespace rk::hud
