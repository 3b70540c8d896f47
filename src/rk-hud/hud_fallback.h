#pragma once
// The faces that draw the characters the HUD's own faces lack: fontconfig's fallback list for the
// HUD's family, each face read the first time a character asks for it, so that a text of
// characters the family has reads no file and asks fontconfig nothing.
//
//   HudFallback fallback("sans-serif");
//   if (const HudFace* face = fallback.face_for(U'\u5199')) ...   // WenQuanYi Micro Hei, say
//
// Main thread only, as HudFonts; what it has read stays for its lifetime.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rk-hud/hud_fonts.h"
#include "rk-platform/font_fallback.h"

namespace rk::hud {

class HudFallback {
 public:
  // The candidate faces in order of preference; by default fontconfig's list for `family`.
  using Lister = std::function<std::vector<platform::FontFace>()>;
  explicit HudFallback(std::string family, Lister lister = {});

  // The first face of the list that has a glyph for c; null when none has.
  const HudFace* face_for(char32_t c);

 private:
  std::string family_;
  Lister lister_;
  bool listed_ = false;
  std::vector<platform::FontFace> list_;
  std::vector<std::optional<std::optional<HudFace>>> read_;  // by index of list_, once tried
};

}  // namespace rk::hud
