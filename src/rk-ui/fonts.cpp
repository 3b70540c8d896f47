/*
 * Turns lists of candidate font files into the face lists that text is drawn with.
 * read_first_font_file settles each candidate list on one file's bytes, build_font_families puts
 * those faces ahead of the toolkit's own font, and install_fonts passes the result to the context.
 * Nothing is kept here between calls.
 */
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "rk-platform/files.h"
#include "rk-platform/system_fonts.h"
#include "rk-ui/ui_context.h"

namespace rk::ui {

namespace {

// Font files beyond this are refused before they are read.
constexpr std::uint64_t kMaxFontFileBytes = 64ull << 20;

// The rasteriser opens face 0 of the bytes.
bool opens_as_font(const std::vector<std::uint8_t>& bytes) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  const bool ok = FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) == 0;
  // FreeType reads the bytes in place, so the face is closed before the caller can let go of them.
  // It stays null when the open failed.
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

FontFace toolkit_face() { return {.name = "imgui-default", .bytes = nullptr, .raise = 0.0f}; }

// The bytes are moved behind a shared pointer, so copying this face into another family shares one
// buffer. The raise of 0.1 lifts a 14.5 point font by 1.45 points.
FontFace system_face(std::string name, std::vector<std::uint8_t> bytes) {
  return {.name = std::move(name),
          .bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
          .raise = 0.1f};
}

}  // namespace

const std::vector<FontFace>& FontFamilies::of(FontFamily family) const {
  switch (family) {
    case FontFamily::Semibold:
      return semibold;
    case FontFamily::Monospace:
      return monospace;
    case FontFamily::Proportional:
      // Leaves the switch for the return below, which also answers for a value outside the
      // enumerators.
      break;
  }
  return proportional;
}

std::vector<std::string> FontFamilies::names(FontFamily family) const {
  std::vector<std::string> out;
  for (const FontFace& face : of(family)) out.push_back(face.name);
  return out;
}

FontSources system_font_sources() {
  using platform::FontWeight;
  const auto found = [](std::vector<std::filesystem::path>& into, const char* family,
                        FontWeight weight) {
    // A family that is not installed adds no entry, so a list can end up short or empty.
    if (auto file = platform::installed_font_file(family, weight)) into.push_back(*file);
  };
  FontSources sources;
  found(sources.regular, "DejaVu Sans", FontWeight::Regular);
  found(sources.regular, "Liberation Sans", FontWeight::Regular);
  found(sources.regular, "Noto Sans", FontWeight::Regular);
  found(sources.semibold, "DejaVu Sans", FontWeight::Bold);
  found(sources.semibold, "Liberation Sans", FontWeight::Bold);
  return sources;
}

std::optional<std::vector<std::uint8_t>> read_first_font_file(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    auto bytes = platform::read_file(path, kMaxFontFileBytes);
    if (bytes && opens_as_font(*bytes)) return std::move(*bytes);
  }
  return std::nullopt;
}

FontFamilies build_font_families(const FontSources& sources) {
  FontFamilies families{
      .proportional = {toolkit_face()}, .semibold = {}, .monospace = {toolkit_face()}};
  if (auto regular = read_first_font_file(sources.regular)) {
    families.proportional.insert(families.proportional.begin(),
                                 system_face("system-ui", std::move(*regular)));
  }
  // Copied after the system face went in, so semibold text falls back to the regular face before
  // the toolkit's. With both files read the semibold order is system-ui-semibold, system-ui,
  // imgui-default; without a semibold file it equals the proportional list.
  const std::vector<FontFace> proportional = families.proportional;
  if (auto semibold = read_first_font_file(sources.semibold)) {
    families.semibold.push_back(system_face("system-ui-semibold", std::move(*semibold)));
  }
  families.semibold.insert(families.semibold.end(), proportional.begin(), proportional.end());
  return families;
}

void install_fonts(UiContext& context, const FontSources& sources) {
  context.set_font_families(build_font_families(sources));
}

}  // namespace rk::ui
