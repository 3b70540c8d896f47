#pragma once
// The fonts that serve a family's text character by character: fontconfig's sorted list for the
// family, best match first (a substitute when the family is not installed), then the fonts its
// configuration offers for the characters the first one lacks.
//
// Any thread; fontconfig's configuration is loaded once, on first use.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace rk::platform {

struct FontFace {
  std::filesystem::path file;
  int index = 0;  // the face within a collection file
  bool operator==(const FontFace&) const = default;
};

// At most limit faces of the family (or a generic name such as "sans-serif") at regular weight,
// upright, in fontconfig's order; those that add no character to the ones before are left out.
// Empty when no font is installed.
std::vector<FontFace> font_fallback_faces(std::string_view family, std::size_t limit);

}  // namespace rk::platform
