/*
 * Finds which fallback faces can draw the characters a font family lacks. faces_for tries the
 * family first, fetches the list at the first miss and walks its candidates in order; each is read
 * from disk on its first turn and asked for the glyph through FreeType. The list, the bytes and
 * the opened faces are kept, so later calls mostly repeat lookups.
 */
#include "fallback_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>

#include "rk-platform/files.h"

namespace rk::ui {

namespace {

// As many faces as fontconfig's trimmed list usually holds for a desktop's scripts.
constexpr std::size_t kMaxFallbackFaces = 16;
// Font files beyond this are left out before they are read (a full CJK collection is ~20 MB).
constexpr std::uint64_t kMaxFallbackFileBytes = 64ull << 20;

}  // namespace

// FreeType's library and the faces opened on the bytes of each font (by the bytes' address).
struct FallbackFonts::Library {
  FT_Library ft = nullptr;
  // FreeType reads the bytes in place, so a font's buffer has to outlive the face opened on it.
  std::map<const std::vector<std::uint8_t>*, FT_Face> faces;

  Library() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    // Faces go before the library, since FT_Done_FreeType releases those still open and they would
    // otherwise be released twice.
    for (auto& [bytes, face] : faces) {
      if (face) FT_Done_Face(face);
    }
    if (ft) FT_Done_FreeType(ft);
  }

  FT_Face open(const FontFace& font) {
    // The null entry goes in first, so a font FreeType refuses is remembered as null and not tried
    // again.
    auto [it, inserted] = faces.try_emplace(font.bytes.get(), nullptr);
    if (inserted && ft &&
        FT_New_Memory_Face(ft, font.bytes->data(), FT_Long(font.bytes->size()), font.index,
                           &it->second) != 0) {
      it->second = nullptr;
    }
    return it->second;
  }
};

FallbackFonts::FallbackFonts(Lister lister)
    : lister_(lister
                  ? std::move(lister)
                  : [] { return platform::font_fallback_faces("sans-serif", kMaxFallbackFaces); }),
      library_(std::make_unique<Library>()) {}

FallbackFonts::~FallbackFonts() = default;

bool FallbackFonts::has_char(const FontFace& face, ImWchar c) {
  if (!face.bytes) return false;
  FT_Face ft = library_->open(face);
  // Glyph index 0 means that the face lacks the character.
  return ft && ft->charmap && FT_Get_Char_Index(ft, FT_ULong(c)) != 0;
}

const FontFace* FallbackFonts::candidate(std::size_t index) {
  // An engaged entry means tried, and its bytes mean usable; a file that failed to read is stored
  // without bytes and not read again.
  if (!read_[index]) {
    const platform::FontFace& file = list_[index];
    FontFace face{.name = file.file.filename().string(), .bytes = nullptr, .index = file.index};
    if (auto bytes = platform::read_file(file.file, kMaxFallbackFileBytes);
        bytes && !bytes->empty()) {
      face.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
      if (FT_Face ft = library_->open(face); ft && ft->family_name) face.name = ft->family_name;
    }
    // Moving the face keeps the same byte buffer, so the address the library uses as key stays
    // valid.
    read_[index] = std::move(face);
  }
  return read_[index]->bytes ? &*read_[index] : nullptr;
}

std::vector<FontFace> FallbackFonts::faces_for(const std::vector<FontFace>& family,
                                               std::span<const ImWchar> chars) {
  std::vector<bool> used;
  for (ImWchar c : chars) {
    bool served = false;
    for (const FontFace& face : family) {
      if ((served = has_char(face, c))) break;
    }
    if (served) continue;
    // A separate flag, so that an empty list is not fetched again.
    if (!listed_) {
      listed_ = true;
      list_ = lister_();
      read_.assign(list_.size(), std::nullopt);
    }
    used.resize(list_.size(), false);
    for (std::size_t i = 0; i < list_.size(); ++i) {
      const FontFace* face = candidate(i);
      if (face && has_char(*face, c)) {
        used[i] = true;
        break;
      }
    }
  }
  std::vector<FontFace> out;
  // Goes by list order, not by the order of the characters: if the first needs face C and the next
  // face A, the result is A, C.
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (used[i]) out.push_back(*read_[i]);
  }
  return out;
}

}  // namespace rk::ui
