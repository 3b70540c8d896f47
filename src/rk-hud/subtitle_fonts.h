#pragma once
// The subtitle rasteriser's text engine: font faces (FreeType for glyph images, HarfBuzz for
// shaping over the same bytes), each family's chain of faces with fallbacks, shaping of one
// paragraph with a face chosen per character, and the glyph image cache.
//
// One thread at a time (the rasteriser's owner); nothing is locked.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rk-hud/text_shaping.h"
#include "rk-platform/font_fallback.h"

namespace rk::hud {

// One glyph's coverage: rows top to bottom, the image's left edge from the pen and its top edge
// above the baseline (upwards positive), as FreeType gives them.
struct GlyphImage {
  std::vector<std::uint8_t> coverage;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

struct VerticalMetrics {
  float ascent = 0;   // px above the baseline
  float descent = 0;  // px below it, positive
};

class SubtitleFonts {
 public:
  // Each family's fontconfig list.
  static std::unique_ptr<SubtitleFonts> system();
  // The same faces for every family.
  static std::unique_ptr<SubtitleFonts> from_files(std::span<const std::filesystem::path> files);
  ~SubtitleFonts();

  // The faces serving a family (absent: the sans-serif one), best first; empty without fonts.
  const std::vector<std::uint32_t>& chain(const std::optional<std::string>& family);

  // The paragraph (no line breaks) shaped at size px with the chain's faces, in the direction
  // of its first letter that has one, with the places a line may wrap at.
  ShapedParagraph shape(std::span<const std::uint32_t> chain, std::string_view paragraph,
                        float size);

  VerticalMetrics metrics(std::uint32_t face, float size);

  // The glyph's image at size px; none when it has no pixels or cannot be drawn.
  const GlyphImage* glyph_image(std::uint32_t face, std::uint32_t glyph, float size);

  struct Face;

 private:
  SubtitleFonts();
  std::optional<std::uint32_t> load_face(const platform::FontFace& font);

  struct Library;
  std::unique_ptr<Library> library_;
  std::vector<std::unique_ptr<Face>> faces_;
  std::map<std::string, std::uint32_t> face_by_file_;         // "file#index" -> faces_ index
  std::optional<std::vector<std::uint32_t>> fixed_chain_;     // from_files
  std::map<std::string, std::vector<std::uint32_t>> chains_;  // by family, "" for the default

  struct GlyphKey {
    std::uint32_t face;
    std::uint32_t glyph;
    std::int64_t size_64;
    bool operator==(const GlyphKey&) const = default;
  };
  struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
      return std::hash<std::uint64_t>()((std::uint64_t{k.face} << 48) ^
                                        (std::uint64_t{k.glyph} << 24) ^
                                        static_cast<std::uint64_t>(k.size_64));
    }
  };
  std::unordered_map<GlyphKey, std::optional<GlyphImage>, GlyphKeyHash> glyphs_;
};

}  // namespace rk::hud
