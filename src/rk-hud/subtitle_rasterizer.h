#pragma once
// The subtitle rasteriser: the text lines of the showing cues as one premultiplied picture in the
// user's style. Lines are shaped (HarfBuzz) with the system's fonts and their fallbacks
// (fontconfig), wrapped at a width and centred on each other; their glyphs (FreeType) make a
// coverage mask that is composed with a rounded background box, a blurred drop shadow, an
// outline and the text colour, then faded by the opacity.
//
//   auto rasterizer = SubtitleRasterizer::with_system_fonts();   // slow: on a worker thread
//   if (const SubtitleBitmap* b = render_subtitle_lines(rasterizer, lines, params)) upload(*b);
//
// Built on any thread, then moved to the main thread and used there only (nothing is locked).
// It remembers its last rendering: the same lines with the same parameters give the same bitmap
// without drawing anything.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rk::hud {

using SubtitleColor = std::array<std::uint8_t, 4>;  // R, G, B, A (straight alpha)

struct SubtitleShadow {
  float offset_x = 0;  // px; shifted by whole pixels (truncated)
  float offset_y = 0;
  float blur = 0;  // px, at least 0
  SubtitleColor color{};
  bool operator==(const SubtitleShadow&) const = default;
};

// Drawing parameters in pixels, every length at least 0 unless said otherwise.
struct SubtitleParams {
  std::optional<std::string> font_family;  // absent: the sans-serif family
  std::optional<SubtitleShadow> shadow;    // absent: no shadow
  float size_px = 1;                       // the font size, at least 1
  SubtitleColor color{};
  float outline_px = 0;
  SubtitleColor outline_color{};
  SubtitleColor background{};  // alpha 0: no box
  float radius_px = 0;         // the box's corner radius
  float pad_px = 0;            // the box's horizontal padding; its vertical padding is half
  float max_line_px = 1;       // the width lines wrap at, at least 1
  float line_spacing = 1;      // line height as a multiple of size_px
  float opacity = 1;           // 0..1, a final fade of the whole picture
  // The most lines drawn after wrapping, the first ones (0: all); when lines are left out, the
  // last one drawn ends with "…".
  std::uint32_t max_lines = 0;
  bool operator==(const SubtitleParams&) const = default;
};

// The height of one laid-out line: max(size_px x line_spacing, 1).
float subtitle_line_height(const SubtitleParams& params);

// The room kept on every side of the text block (the bitmap's pad) for the outline, the box
// padding and the shadow, rounded up.
double subtitle_pad_px(const SubtitleParams& params);

// RGBA8, premultiplied by alpha, rows top to bottom of width x 4 bytes. The text block (the
// lines' bounding box) is centred horizontally and starts pad pixels below the top; pad is the
// room kept on every side for the outline, the box padding and the shadow.
struct SubtitleBitmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pad = 0;
  bool operator==(const SubtitleBitmap&) const = default;
};

// The largest canvas side the rasteriser draws.
inline constexpr std::uint32_t kMaxSubtitleCanvas = 16384;

class SubtitleFonts;

class SubtitleRasterizer {
 public:
  // The system's fonts: each family's fontconfig list, loaded when first asked for.
  static SubtitleRasterizer with_system_fonts();
  // These font files, in order, for every family (the first serves, the rest fill in the
  // characters it lacks); files that cannot be read are left out.
  static SubtitleRasterizer with_font_files(std::span<const std::filesystem::path> files);

  SubtitleRasterizer(SubtitleRasterizer&&) noexcept;
  SubtitleRasterizer& operator=(SubtitleRasterizer&&) noexcept;
  ~SubtitleRasterizer();

  // How many renderings were drawn (not answered from the last rendering): for tests.
  std::uint64_t drawn_count() const { return drawn_; }

 private:
  friend const SubtitleBitmap* render_subtitle_lines(SubtitleRasterizer&,
                                                     std::span<const std::string>,
                                                     const SubtitleParams&);
  explicit SubtitleRasterizer(std::unique_ptr<SubtitleFonts> fonts);

  std::unique_ptr<SubtitleFonts> fonts_;
  struct LastRendering {
    std::string text;
    SubtitleParams params;
    SubtitleBitmap bitmap;
  };
  std::optional<LastRendering> last_;
  std::uint64_t drawn_ = 0;
};

// The lines joined with "\n" and drawn; the bitmap stays valid until the next call. None for a
// blank text (which also forgets the last rendering), a layout without glyphs, or a canvas that
// would be empty or larger than kMaxSubtitleCanvas in either direction.
const SubtitleBitmap* render_subtitle_lines(SubtitleRasterizer& rasterizer,
                                            std::span<const std::string> lines,
                                            const SubtitleParams& params);

}  // namespace rk::hud
