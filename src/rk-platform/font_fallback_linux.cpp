/*
 * Asks fontconfig for a family's sorted fonts and turns each usable one into a file path and face
 * index. The request is a pattern that the configuration's substitutions fill in before the sort,
 * and both the pattern and the sorted set have owners that free them on each return.
 */
#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

#include "font_fallback.h"

namespace rk::platform {

namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

}  // namespace

std::vector<FontFace> font_fallback_faces(std::string_view family, std::size_t limit) {
  std::vector<FontFace> faces;
  if (limit == 0 || !FcInit()) return faces;
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  if (!pattern) return faces;
  // A string_view need not end in a NUL, which fontconfig's string call relies on.
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  // Both substitutions must precede the sort: they add the configuration's aliases and defaults
  // that matching uses.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // Trimmed: fonts that cover nothing new beyond the ones before them are dropped.
  std::unique_ptr<FcFontSet, FontSetFree> set(
      FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
  if (!set || result != FcResultMatch) return faces;
  for (int i = 0; i < set->nfont && faces.size() < limit; ++i) {
    FcChar8* file = nullptr;
    int index = 0;
    // The string belongs to the set, so the path below copies it. A skipped font does not count
    // towards limit.
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    faces.push_back({std::filesystem::path(reinterpret_cast<const char*>(file)), index});
  }
  return faces;
}

}  // namespace rk::platform
