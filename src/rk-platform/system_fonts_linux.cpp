/*
 * Asks fontconfig for its nearest font to a family and weight, then decides whether that answer
 * may be used. Both public functions go through best_match, which gives the caller an owned
 * pattern. installed_font_file then checks family, weight, slant and face index and gives up at
 * the first mismatch, since fontconfig offers substitutes freely. resolved_font_family wants the
 * substitute, so it takes the first family name unchecked.
 */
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
  switch (wanted) {
    case FontWeight::Bold:
      return weight >= FC_WEIGHT_DEMIBOLD;
    case FontWeight::Semibold:
      return weight >= FC_WEIGHT_DEMIBOLD && weight < FC_WEIGHT_BOLD;
    case FontWeight::Regular:
      break;
  }
  // Weights between medium (100) and semibold (180) match none of the three cases.
  return weight >= FC_WEIGHT_BOOK && weight <= FC_WEIGHT_MEDIUM;
}

int pattern_weight(FontWeight weight) {
  switch (weight) {
    case FontWeight::Bold:
      return FC_WEIGHT_BOLD;
    case FontWeight::Semibold:
      return FC_WEIGHT_DEMIBOLD;
    case FontWeight::Regular:
      break;
  }
  return FC_WEIGHT_REGULAR;
}

// fontconfig's best match for the family, after its configuration's substitutions.
Pattern best_match(std::string_view family, FontWeight weight) {
  if (!FcInit()) return nullptr;
  Pattern pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  // The view need not end in a NUL, which fontconfig's string functions rely on.
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, pattern_weight(weight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  // FcFontMatch expects both substitutions to have been applied first: configuration rules, then
  // defaults for what is still unset.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern font(FcFontMatch(nullptr, pattern.get(), &result));
  if (result != FcResultMatch) return nullptr;
  return font;
}

bool has_family(FcPattern* font, std::string_view family) {
  const std::string wanted = ascii_lower(family);
  FcChar8* name = nullptr;
  // A font can carry several family names, so each index is tried until fontconfig reports no
  // more.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (ascii_lower(reinterpret_cast<const char*>(name)) == wanted) return true;
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> installed_font_file(std::string_view family,
                                                         FontWeight weight) {
  const Pattern font = best_match(family, weight);
  if (!font || !has_family(font.get(), family)) return std::nullopt;
  int found_weight = 0, slant = 0, index = 0;
  FcChar8* file = nullptr;
  if (FcPatternGetInteger(font.get(), FC_WEIGHT, 0, &found_weight) != FcResultMatch ||
      !weight_matches(found_weight, weight) ||
      FcPatternGetInteger(font.get(), FC_SLANT, 0, &slant) != FcResultMatch ||
      slant != FC_SLANT_ROMAN ||
      FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch) {
    return std::nullopt;
  }
  // A missing index counts as face 0; other faces of a collection are turned down because the
  // returned path alone could not tell which one is meant.
  if (FcPatternGetInteger(font.get(), FC_INDEX, 0, &index) == FcResultMatch && index != 0) {
    return std::nullopt;
  }
  // The string belongs to the pattern, so it is copied before font is destroyed on return.
  return std::filesystem::path(reinterpret_cast<const char*>(file));
}

std::optional<std::string> resolved_font_family(std::string_view family) {
  const Pattern font = best_match(family, FontWeight::Regular);
  FcChar8* name = nullptr;
  if (!font || FcPatternGetString(font.get(), FC_FAMILY, 0, &name) != FcResultMatch || !name) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(name));
}

}  // namespace rk::platform
