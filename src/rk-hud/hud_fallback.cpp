/*
 * Finds the first listed face with a glyph for a character. The list is fetched once, on the first
 * request, and faces are loaded from its front only until one matches.
 */
#include "rk-hud/hud_fallback.h"

namespace rk::hud {

namespace {

constexpr std::size_t kMaxFallbackFaces = 16;

}  // namespace

HudFallback::HudFallback(std::string family, Lister lister)
    : family_(std::move(family)), lister_(std::move(lister)) {
  if (!lister_) {
    lister_ = [family = family_] {
      return platform::font_fallback_faces(family, kMaxFallbackFaces);
    };
  }
}

const HudFace* HudFallback::face_for(char32_t c) {
  if (!listed_) {
    listed_ = true;
    list_ = lister_();
    read_.resize(list_.size());
  }
  for (std::size_t i = 0; i < list_.size(); ++i) {
    // The outer optional marks a load as tried, the inner whether it succeeded, so a failed file
    // is not read again.
    if (!read_[i]) read_[i] = HudFace::load(list_[i].file, list_[i].index);
    if (const auto& face = *read_[i]; face && face->glyph_index(c) != 0) return &*face;
  }
  return nullptr;
}

}  // namespace rk::hud
