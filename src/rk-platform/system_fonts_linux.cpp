#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

#include "system_fonts.h"
#include "utf8_text.h"

namespace rk::platform {

namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

bool weight_matches(int weight, FontWeight wanted) {
  if (wanted == FontWeight::Bold) return weight >= FC_WEIGHT_DEMIBOLD;
  return weight >= FC_WEIGHT_BOOK && weight <= FC_WEIGHT_MEDIUM;
}

bool has_family(FcPattern* font, std::string_view family) {
  const std::string wanted = ascii_lower(family);
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (ascii_lower(reinterpret_cast<const char*>(name)) == wanted) return true;
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> installed_font_file(std::string_view family,
                                                         FontWeight weight) {
  if (!FcInit()) return std::nullopt;
  Pattern pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                      weight == FontWeight::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern font(FcFontMatch(nullptr, pattern.get(), &result));
  if (!font || result != FcResultMatch || !has_family(font.get(), family)) return std::nullopt;
  int found_weight = 0, slant = 0, index = 0;
  FcChar8* file = nullptr;
  if (FcPatternGetInteger(font.get(), FC_WEIGHT, 0, &found_weight) != FcResultMatch ||
      !weight_matches(found_weight, weight) ||
      FcPatternGetInteger(font.get(), FC_SLANT, 0, &slant) != FcResultMatch ||
      slant != FC_SLANT_ROMAN ||
      FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch) {
    return std::nullopt;
  }
  if (FcPatternGetInteger(font.get(), FC_INDEX, 0, &index) == FcResultMatch && index != 0) {
    return std::nullopt;
  }
  return std::filesystem::path(reinterpret_cast<const char*>(file));
}

}  // namespace rk::platform
