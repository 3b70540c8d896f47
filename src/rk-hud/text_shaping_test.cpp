// The shaper over the pinned faces: the bidirectional order of a line, the joined forms of
// Arabic, a Devanagari vowel sign drawn before its consonant, and runs cut where the face
// changes.
#include "rk-hud/text_shaping.h"

#include <gtest/gtest.h>

#include <vector>

#include "rk-hud/hud_test_support.h"

namespace rk::hud {
namespace {

const std::filesystem::path kDevanagari =
    "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";

// DejaVu Sans, then Lohit Devanagari for what DejaVu lacks.
struct Faces {
  std::vector<HudFace> faces;
  ShapingFaces shaping() const {
    return {[this](char32_t c) -> std::uint32_t {
              for (std::uint32_t i = 0; i < faces.size(); ++i) {
                if (faces[i].glyph_index(c) != 0) return i;
              }
              return 0;
            },
            [this](std::uint32_t face, char32_t c) { return faces[face].glyph_index(c) != 0; },
            [this](std::uint32_t face) { return faces[face].shaping_font(20); }};
  }
};

Faces pinned_faces() {
  Faces out;
  for (const auto& file : {testing::kPinnedRegular, kDevanagari}) {
    auto face = HudFace::load(file);
    EXPECT_TRUE(face) << file << " (fonts-dejavu-core, fonts-lohit-deva)";
    if (face) out.faces.push_back(std::move(*face));
  }
  return out;
}

std::vector<std::uint32_t> clusters(const std::vector<ShapedGlyph>& glyphs) {
  std::vector<std::uint32_t> out;
  for (const ShapedGlyph& g : glyphs) out.push_back(g.cluster);
  return out;
}

TEST(TextShaping, LinesAreDrawnInBidirectionalOrder) {
  const Faces faces = pinned_faces();
  ASSERT_EQ(faces.faces.size(), 2u);
  // Byte offsets: "ab " 0..2, the four Arabic letters at 3, 5, 7, 9 (lam and alef make one
  // glyph), then " cd" from 11; and the Arabic letters alone, then ".png" from 8.
  const struct {
    const char* text;
    BaseDirection direction;
    std::vector<std::uint32_t> drawn;  // clusters left to right
    std::uint8_t base_level;
  } cases[] = {
      {"ab \u0633\u0644\u0627\u0645 cd",
       BaseDirection::LeftToRight,
       {0, 1, 2, 9, 5, 3, 11, 12, 13},
       0},
      {"\u0633\u0644\u0627\u0645.png", BaseDirection::LeftToRight, {6, 2, 0, 8, 9, 10, 11}, 0},
      // Read from its first letter, the name is a right-to-left paragraph: the Latin after it
      // stands on its left.
      {"\u0633\u0644\u0627\u0645.png", BaseDirection::FirstStrong, {9, 10, 11, 8, 6, 2, 0}, 1},
      {"abc", BaseDirection::FirstStrong, {0, 1, 2}, 0},
  };
  for (const auto& c : cases) {
    ShapedParagraph p = shape_paragraph(c.text, faces.shaping(), {c.direction, false});
    to_visual_order(p.glyphs);
    EXPECT_EQ(clusters(p.glyphs), c.drawn) << c.text;
    EXPECT_EQ(p.base_level, c.base_level) << c.text;
  }
}

TEST(TextShaping, ArabicLettersTakeTheirJoinedForms) {
  const Faces faces = pinned_faces();
  ASSERT_FALSE(faces.faces.empty());
  const HudFace& dejavu = faces.faces[0];
  // Seen joins lam (its initial form), lam and alef become one glyph (the ligature in its final
  // form), and meem after alef stands alone; the ligature's cluster is lam's.
  const ShapedParagraph p =
      shape_paragraph("\u0633\u0644\u0627\u0645", faces.shaping(), {BaseDirection::FirstStrong});
  ASSERT_EQ(p.glyphs.size(), 3u);
  EXPECT_EQ(clusters(p.glyphs), (std::vector<std::uint32_t>{0, 2, 6}));
  EXPECT_NE(p.glyphs[0].glyph, dejavu.glyph_index(0x0633)) << "seen is not joined";
  EXPECT_NE(p.glyphs[1].glyph, dejavu.glyph_index(0x0644)) << "lam and alef are not joined";
  EXPECT_NE(p.glyphs[1].glyph, dejavu.glyph_index(0x0627)) << "lam and alef are not joined";
  EXPECT_EQ(p.glyphs[2].glyph, dejavu.glyph_index(0x0645));
  for (const ShapedGlyph& g : p.glyphs) EXPECT_TRUE(g.right_to_left());
}

TEST(TextShaping, ADevanagariVowelSignStandsBeforeItsConsonantInItsFace) {
  const Faces faces = pinned_faces();
  ASSERT_EQ(faces.faces.size(), 2u);
  // "a कि": the Latin letter and the space in DejaVu Sans, ka and the sign i in Lohit.
  ShapedParagraph p = shape_paragraph("a \u0915\u093F", faces.shaping(), {});
  to_visual_order(p.glyphs);
  ASSERT_EQ(p.glyphs.size(), 4u);
  EXPECT_EQ(p.glyphs[0].face, 0u);
  EXPECT_EQ(p.glyphs[1].face, 0u);
  EXPECT_EQ(p.glyphs[2].face, 1u);
  EXPECT_EQ(p.glyphs[3].face, 1u);
  // The sign is drawn first, on the consonant's left; both belong to one cluster.
  EXPECT_EQ(p.glyphs[2].glyph, faces.faces[1].glyph_index(0x093F));
  EXPECT_EQ(p.glyphs[3].glyph, faces.faces[1].glyph_index(0x0915));
  EXPECT_EQ(p.glyphs[2].cluster, p.glyphs[3].cluster);
}

}  // namespace
}  // namespace rk::hud
