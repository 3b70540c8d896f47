// The atlas grows with the characters the texts bring: a name in Cyrillic, Greek and Chinese is
// baked for the next frame from the family's faces and the desktop's fallback faces (the CJK one
// is WenQuanYi Micro Hei, from the test package list), a Latin text bakes nothing, and the
// texture stays within its largest side.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "rk-ui/fallback_fonts.h"
#include "rk-ui/ui_test_support.h"
#include "rk-ui/widget_support.h"
#include "support/largest_allocation.h"

namespace rk::ui {
namespace {

using Names = std::vector<std::string>;

constexpr const char* kNames =
    "\u0424\u043E\u0442\u043E 2024 \u2014 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u5199\u771F";
constexpr const char* kCjkFace = "WenQuanYi Micro Hei";
const std::filesystem::path kCjkFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

bool has_glyph(ImFont* font, ImWchar c) { return font->FindGlyphNoFallback(c) != nullptr; }

bool names_face(const Names& names, const std::string& face) {
  return std::find(names.begin(), names.end(), face) != names.end();
}

// A context past its first frames, whose window has appeared.
struct SettledGui : test::TestGui {
  SettledGui() {
    for (int i = 0; i < 3; ++i) frame([] {});
  }
  // One frame that measures and draws `text` in the body font.
  FrameOutput show(std::string_view text) {
    return frame([&] {
      ImFont* font = ui.font(TextStyle::Body);
      text_size(font, font->FontSize, text);
      paint_text(ImGui::GetWindowDrawList(), font, font->FontSize, ImVec2(4, 4),
                 Colour::hex(0xFFFFFF), text);
    });
  }
};

TEST(FontAtlasGrowth, ANamesCharactersAreBakedForTheNextFrameFromTheDesktopsFaces) {
  ASSERT_TRUE(std::filesystem::exists(kCjkFile)) << "the test fonts are not installed";
  SettledGui gui;
  const std::uint64_t launched = gui.ui.font_generation();
  const FrameOutput first = gui.show(kNames);
  // This frame draws what the atlas holds and asks for the next one at once.
  EXPECT_EQ(first.repaint_after, 0.0);
  EXPECT_FALSE(has_glyph(gui.ui.font(TextStyle::Body), 0x5199));
  EXPECT_TRUE(gui.ui.characters_pending());

  gui.show(kNames);
  EXPECT_EQ(gui.ui.font_generation(), launched + 1) << "one rebuild";
  EXPECT_FALSE(gui.ui.characters_pending());
  for (FontId id : {gui.ui.style().font(TextStyle::Body), FontId{17.0f, FontFamily::Semibold},
                    FontId{13.0f, FontFamily::Monospace}}) {
    ImFont* font = gui.ui.font(id);
    for (ImWchar c : {0x0424, 0x043E, 0x0395, 0x03AC, 0x5199, 0x771F}) {
      EXPECT_TRUE(has_glyph(font, c)) << std::hex << c << " at " << id.size;
    }
  }
  // The Chinese comes from the fallback face, after the family's own.
  const Names proportional = gui.ui.font_face_names(FontFamily::Proportional);
  EXPECT_EQ(proportional.front(), "system-ui");
  EXPECT_TRUE(names_face(proportional, kCjkFace));
  EXPECT_TRUE(names_face(gui.ui.font_face_names(FontFamily::Semibold), kCjkFace));

  // Drawn again, nothing more is baked or asked for.
  const FrameOutput again = gui.show(kNames);
  EXPECT_FALSE(again.repaint_after.has_value());
  EXPECT_EQ(gui.ui.font_generation(), launched + 1);
}

// The faces' bytes are read once and baked where they lie: the toolkit copied them for every font
// they were merged into, nine copies of the 5 MB Chinese face kept with each atlas.
TEST(FontAtlasGrowth, ARebuildCopiesNoFacesBytes) {
  if (!rk::testing::LargestAllocation::available()) GTEST_SKIP() << "needs AddressSanitizer";
  ASSERT_TRUE(std::filesystem::exists(kCjkFile)) << "the test fonts are not installed";
  SettledGui gui;
  gui.show(kNames);
  gui.show(kNames);  // the fallback face is read and baked
  const std::uint64_t baked = gui.ui.font_generation();
  gui.show("\u6C34");
  rk::testing::LargestAllocation watch;
  gui.show("\u6C34");  // baked again with one more character, from the face already read
  EXPECT_EQ(gui.ui.font_generation(), baked + 1);
  EXPECT_LT(watch.bytes(), std::filesystem::file_size(kCjkFile));
}

TEST(FontAtlasGrowth, LatinTextsBakeNothingAndReadNoFallbackFace) {
  SettledGui gui;
  const std::uint64_t launched = gui.ui.font_generation();
  for (const char* text :
       {"Caf\u00E9 na\u00EFve \u2014 \u0152uvre", "\u2190 \u2318\u2009K \u2026"}) {
    const FrameOutput out = gui.show(text);
    EXPECT_FALSE(out.repaint_after.has_value()) << text;
  }
  EXPECT_EQ(gui.ui.font_generation(), launched);
  EXPECT_EQ(gui.ui.font_face_names(FontFamily::Proportional),
            (Names{"system-ui", "imgui-default"}));
}

TEST(FontAtlasGrowth, ACharacterNoFaceHasDrawsTheReplacementCharacter) {
  SettledGui gui;
  const char* unassigned = "\u0378\uE000";  // an unassigned Greek code point, private use
  gui.show(unassigned);
  gui.show(unassigned);
  ImFont* font = gui.ui.font(TextStyle::Body);
  EXPECT_EQ(font->FallbackChar, 0xFFFD);
  EXPECT_EQ(font->FindGlyph(0x0378), font->FindGlyph(0xFFFD));
  EXPECT_EQ(font->FindGlyph(0xE000), font->FindGlyph(0xFFFD));
}

// Past the largest side the later characters are left out (they show the replacement
// character), and characters noted afterwards cost no further rebuild.
TEST(FontAtlasGrowth, TheTextureStaysWithinItsLargestSide) {
  ASSERT_TRUE(std::filesystem::exists(kCjkFile)) << "the test fonts are not installed";
  SettledGui gui;
  gui.ui.set_max_texture_side(1024);
  std::string many;
  for (unsigned c = 0x4E00; c < 0x4E00 + 600; ++c) {
    char bytes[5] = {};
    ImTextCharToUtf8(bytes, c);
    many += bytes;
  }
  gui.show(many);
  gui.show(many);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_LE(atlas.TexWidth, 1024);
  EXPECT_LE(atlas.TexHeight, 1024);
  ImFont* font = gui.ui.font(TextStyle::Body);
  EXPECT_TRUE(has_glyph(font, 0x4E00));
  EXPECT_FALSE(has_glyph(font, 0x4E00 + 599));
  EXPECT_EQ(font->FindGlyph(0x4E00 + 599), font->FindGlyph(0xFFFD));

  const std::uint64_t bounded = gui.ui.font_generation();
  const FrameOutput later = gui.show("\u6C34");
  EXPECT_FALSE(later.repaint_after.has_value());
  gui.show("\u6C34");
  EXPECT_EQ(gui.ui.font_generation(), bounded);
}

// The fallback list is read only as far as a character asks, unreadable entries passed over; a
// character the family has asks for no list at all.
TEST(FallbackFonts, ReadsTheListOnlyAsFarAsACharacterAsks) {
  ASSERT_TRUE(std::filesystem::exists(kCjkFile)) << "the test fonts are not installed";
  const auto folder = std::filesystem::temp_directory_path() / "rk-ui-fallback-fonts-test";
  std::filesystem::create_directories(folder);
  const auto garbage = folder / "garbage.ttf";
  { std::ofstream(garbage) << "no font"; }
  int listed = 0;
  FallbackFonts fallback([&] {
    ++listed;
    return std::vector<platform::FontFace>{{"/nonexistent/font.ttf", 0},
                                           {garbage, 0},
                                           {kCjkFile, 0},
                                           {test::pinned_fonts().regular[0], 0}};
  });
  const FontFamilies families = build_font_families(test::pinned_fonts());
  const std::vector<ImWchar> latin_and_greek = {0x00E9, 0x03A9, 0x0416};
  EXPECT_TRUE(fallback.faces_for(families.proportional, latin_and_greek).empty());
  EXPECT_EQ(listed, 0);

  const std::vector<ImWchar> mixed = {0x0416, 0x5199, 0x771F, 0x0378};
  const std::vector<FontFace> faces = fallback.faces_for(families.proportional, mixed);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].name, kCjkFace);
  EXPECT_TRUE(fallback.has_char(faces[0], 0x5199));
  EXPECT_EQ(listed, 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace rk::ui
