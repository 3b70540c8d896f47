#pragma once
// The GUI's fonts: the system UI font in a regular and a semibold family beside the toolkit's
// own font, installed into a GUI context once when it is created.
//
// Families are lists of faces: the first face that has a glyph draws it. The proportional family
// begins with "system-ui" when a regular font could be read, the "semibold" family with
// "system-ui-semibold" followed by the proportional list, and the monospace family is the
// toolkit's own font. Faces of the system UI font sit a tenth of their size higher.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rk::ui {

class UiContext;

enum class FontFamily : std::uint8_t { Proportional, Semibold, Monospace };

// A font of one family at one size in points.
struct FontId {
  float size = 14.5f;
  FontFamily family = FontFamily::Proportional;
  bool operator==(const FontId&) const = default;
};

struct FontFace {
  std::string name;
  // The font file's bytes; none for the toolkit's built-in font.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  // Glyphs move up by this fraction of the size.
  float raise = 0.0f;
  // The face within a collection file.
  int index = 0;
};

struct FontFamilies {
  std::vector<FontFace> proportional;
  std::vector<FontFace> semibold;
  std::vector<FontFace> monospace;

  const std::vector<FontFace>& of(FontFamily family) const;
  // The face names of a family, in order.
  std::vector<std::string> names(FontFamily family) const;
};

// The candidate font files, each list in order of preference.
struct FontSources {
  std::vector<std::filesystem::path> regular;
  std::vector<std::filesystem::path> semibold;
};

// The installed system UI fonts: DejaVu Sans, Liberation Sans and Noto Sans in that order
// (regular), DejaVu Sans and Liberation Sans bold (semibold), each as fontconfig finds it.
FontSources system_font_sources();

// The bytes of the first candidate that reads without error; read errors are dropped silently.
// A file that is no font the rasteriser can open counts as unreadable.
std::optional<std::vector<std::uint8_t>> read_first_font_file(
    const std::vector<std::filesystem::path>& candidates);

// The toolkit's own font set with the system UI fonts of `sources` put in front (see above).
FontFamilies build_font_families(const FontSources& sources);

// Builds the font families from `sources` (the files are read on every call) and hands them to
// the context, whose font atlases are built again for them.
void install_fonts(UiContext& context, const FontSources& sources = system_font_sources());

}  // namespace rk::ui
