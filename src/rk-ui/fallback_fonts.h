#pragma once
// The faces that draw the characters the GUI's own font families lack: the desktop's fallback
// list for "sans-serif" (fontconfig's order), read one file at a time and only as far as some
// character asks, so that a session whose texts need nothing beyond the families reads no file.
//
//   FallbackFonts fallback;
//   auto faces = fallback.faces_for(families.proportional, chars);  // merged after the family
//
// Main thread only (the thread of the context's GUI passes); nothing is shared.

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rk-platform/font_fallback.h"
#include "rk-ui/fonts.h"

namespace rk::ui {

class FallbackFonts {
 public:
  // The candidate faces in order of preference; by default fontconfig's list for "sans-serif".
  using Lister = std::function<std::vector<platform::FontFace>()>;
  explicit FallbackFonts(Lister lister = {});
  ~FallbackFonts();
  FallbackFonts(const FallbackFonts&) = delete;
  FallbackFonts& operator=(const FallbackFonts&) = delete;

  // The faces of the list that draw the characters of `chars` no face of `family` has, each face
  // once, in the list's order. The characters no installed face has are left to the replacement
  // character.
  std::vector<FontFace> faces_for(const std::vector<FontFace>& family,
                                  std::span<const ImWchar> chars);

  // Whether `face` has a glyph for `c` (false for the toolkit's built-in font).
  bool has_char(const FontFace& face, ImWchar c);

 private:
  struct Library;
  // The candidate at `index` of the list, read on first use; null when it cannot be read.
  const FontFace* candidate(std::size_t index);

  Lister lister_;
  std::unique_ptr<Library> library_;
  bool listed_ = false;
  std::vector<platform::FontFace> list_;
  std::vector<std::optional<FontFace>> read_;  // by index of list_, once tried
};

}  // namespace rk::ui
