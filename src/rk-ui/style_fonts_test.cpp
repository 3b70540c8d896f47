// Font families from the candidate files, and the style built for each theme.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "rk-ui/buttons.h"
#include "rk-ui/fonts.h"
#include "rk-ui/style.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

using Names = std::vector<std::string>;

// The missing-candidate checks rely on nothing existing at this path.
const std::filesystem::path kMissing = "/nonexistent/font.ttf";

TEST(Fonts, BothSystemFontsGoInFrontOfTheToolkitsOwn) {
  const FontFamilies f = build_font_families(test::pinned_fonts());
  EXPECT_EQ(f.names(FontFamily::Proportional), (Names{"system-ui", "imgui-default"}));
  // The comparison includes the order: semibold has the regular face between its own and the
  // toolkit's, while monospace gets no system face at all.
  EXPECT_EQ(f.names(FontFamily::Semibold),
            (Names{"system-ui-semibold", "system-ui", "imgui-default"}));
  EXPECT_EQ(f.names(FontFamily::Monospace), (Names{"imgui-default"}));
  // The system UI faces sit a tenth of their size higher.
  EXPECT_FLOAT_EQ(f.proportional[0].raise, 0.1f);
  EXPECT_FLOAT_EQ(f.monospace[0].raise, 0.0f);
}

TEST(Fonts, MissingCandidatesLeaveTheToolkitsFamilies) {
  const FontSources none{.regular = {kMissing}, .semibold = {kMissing}};
  const FontFamilies f = build_font_families(none);
  EXPECT_EQ(f.names(FontFamily::Proportional), (Names{"imgui-default"}));
  EXPECT_EQ(f.names(FontFamily::Semibold), (Names{"imgui-default"}));

  // Without a regular file, semibold loses just its middle entry and keeps its own face in front.
  const FontSources semibold_only{.regular = {kMissing}, .semibold = test::pinned_fonts().semibold};
  EXPECT_EQ(build_font_families(semibold_only).names(FontFamily::Semibold),
            (Names{"system-ui-semibold", "imgui-default"}));
}

TEST(Fonts, TheFirstReadableCandidateWinsAndAFileThatIsNoFontIsPassedOver) {
  const auto folder = std::filesystem::temp_directory_path() / "rk-ui-fonts-test";
  std::filesystem::create_directories(folder);
  const auto garbage = folder / "garbage.ttf";
  { std::ofstream(garbage) << "this is no font at all"; }
  const auto regular = test::pinned_fonts().regular[0];
  // Three kinds of bad candidate come before the good one: a path that does not exist, a folder,
  // and a file holding plain text. The size compared below shows that the real font was the one
  // read.
  const auto bytes = read_first_font_file({kMissing, folder, garbage, regular});
  // Must stop the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), std::filesystem::file_size(regular));
  EXPECT_FALSE(read_first_font_file({kMissing, garbage}));
  std::filesystem::remove_all(folder);
}

// Depends on the machine: it passes where fontconfig puts DejaVu Sans and its bold file first.
TEST(Fonts, TheSystemsCandidatesAreFoundThroughFontconfig) {
  const FontSources sources = system_font_sources();
  ASSERT_FALSE(sources.regular.empty());
  ASSERT_FALSE(sources.semibold.empty());
  EXPECT_EQ(sources.regular[0].filename(), "DejaVuSans.ttf");
  EXPECT_EQ(sources.semibold[0].filename(), "DejaVuSans-Bold.ttf");
}

TEST(Style, TextStylesAndSpacing) {
  const Style s = build_style(true);
  EXPECT_EQ(s.font(TextStyle::Small), (FontId{12.5f, FontFamily::Proportional}));
  EXPECT_EQ(s.font(TextStyle::Body), (FontId{14.5f, FontFamily::Proportional}));
  EXPECT_EQ(s.font(TextStyle::Button), (FontId{14.5f, FontFamily::Proportional}));
  EXPECT_EQ(s.font(TextStyle::Heading), (FontId{26.0f, FontFamily::Proportional}));
  EXPECT_EQ(s.font(TextStyle::Monospace), (FontId{13.0f, FontFamily::Monospace}));
  EXPECT_EQ(s.imgui.ItemSpacing.x, 8.0f);
  EXPECT_EQ(s.imgui.WindowPadding.y, 6.0f);
  EXPECT_EQ(s.imgui.FramePadding.x, 12.0f);
  EXPECT_EQ(s.imgui.FramePadding.y, 8.0f);
  EXPECT_EQ(s.imgui.IndentSpacing, 24.0f);
  EXPECT_EQ(s.imgui.WindowRounding, 8.0f);
  EXPECT_EQ(s.imgui.ScrollbarSize, 10.0f);
  // This and the two widths below come from the member defaults of Style, which build_style leaves
  // alone; the values above are set by build_style.
  EXPECT_EQ(s.interact_size.y, 32.0f);
  EXPECT_EQ(s.slider_width, 200.0f);
  EXPECT_EQ(s.text_edit_width, 280.0f);
}

TEST(Style, ColoursByRoleInBothThemes) {
  for (bool dark : {true, false}) {
    // Adds the theme to a failure message, which would otherwise not tell the two passes apart.
    SCOPED_TRACE(dark);
    const Style s = build_style(dark);
    const Palette p = palette(dark);
    // The same bytes are expected in both themes, so this also fixes the accent as independent of
    // the theme. It needs no stored accent to be left over from another test.
    EXPECT_EQ(s.selection_fill, (Colour{196, 54, 13, 140}));
    EXPECT_EQ(s.hyperlink, kBrandAccent);
    EXPECT_EQ(s.hovered.outline, p.accent);
    EXPECT_EQ(s.hovered.outline_width, 1.0f);
    EXPECT_EQ(s.inactive.fill, p.control);
    EXPECT_EQ(s.window_outline, p.wash);
    EXPECT_EQ(s.faint_bg, dark ? Colour::hex(0x282828) : Colour::hex(0xEEEEEE));
    // Goes back to packed bytes so that whole numbers are compared: a byte divided by 255 rounds
    // to the same byte again.
    EXPECT_EQ(
        Colour::from_packed(ImGui::ColorConvertFloat4ToU32(s.imgui.Colors[ImGuiCol_WindowBg])),
        p.bg);
    EXPECT_EQ(Colour::from_packed(
                  ImGui::ColorConvertFloat4ToU32(s.imgui.Colors[ImGuiCol_TextSelectedBg])),
              s.selection_fill);
    // The toolkit's own translucent colours are premultiplied like ours.
    for (const ImVec4& colour : s.imgui.Colors) {
      const Colour c = Colour::from_packed(ImGui::ColorConvertFloat4ToU32(colour));
      // Within one step of rounding.
      const std::uint8_t top = std::max({c.r, c.g, c.b});
      // In a premultiplied colour no channel exceeds alpha, so testing the largest is enough. The
      // channels are sRGB bytes and are made linear before the comparison. Zero is handled apart
      // because 0 - 1 would wrap to 255 as a byte.
      EXPECT_LE(srgb_byte_to_linear(top ? std::uint8_t(top - 1) : 0), float(c.a) / 255.0f);
    }
  }
}

TEST(Style, AStoredAccentShowsInTheNextStyle) {
  set_ui_accent(Colour::hex(0x0078D4));
  const Style s = build_style(false);
  // The accent is shared by the whole process, so it is reset as soon as the style is built. The
  // style holds its own copies of the colours, and the checks below still see the stored one.
  set_ui_accent(std::nullopt);
  EXPECT_EQ(s.hyperlink, Colour::hex(0x0078D4));
  EXPECT_EQ(s.selection_fill, linear_multiply(Colour::hex(0x0078D4), 0.55f));
}

TEST(Style, AButtonIsAtLeast32HighWithItsPadding) {
  test::TestGui gui;
  Response short_one, long_one;
  gui.frame([&] {
    short_one = plain_button(palette(true), "OK");
    long_one = plain_button(palette(true), "A much longer label than the minimum width");
  });
  // The short label is held at the minimum width of 96, so the second button needs a text long
  // enough to pass it.
  EXPECT_EQ(short_one.rect.GetWidth(), 96.0f);
  EXPECT_EQ(short_one.rect.GetHeight(), 32.0f);
  EXPECT_GT(long_one.rect.GetWidth(), 96.0f);
  // Measured at the button's own size, without wrapping. The expected width adds the horizontal
  // frame padding twice, 12 + 12 = 24.
  const float text =
      gui.ui.font(TextStyle::Button)
          ->CalcTextSizeA(14.5f, FLT_MAX, 0, "A much longer label than the minimum width")
          .x;
  // The toolkit rounds text widths up to whole points.
  EXPECT_NEAR(long_one.rect.GetWidth(), text + 24.0f, 1.5f);
}

TEST(Style, ANestedAreaMayHaveTheOtherThemeUntilItsScopeEnds) {
  test::TestGui gui(true);
  // Reads ImGui's current colour, pushed values included, so it follows the toolkit's side of the
  // scope while style().dark follows the kit's.
  const auto window_bg = [] { return Colour::from_packed(ImGui::GetColorU32(ImGuiCol_WindowBg)); };
  Colour inner{}, outer{};
  bool inner_dark = true;
  gui.frame([&] {
    {
      StyleScope light(gui.ui, build_style(false));
      inner = window_bg();
      inner_dark = gui.ui.style().dark;
    }
    // The inner block has closed, so the scope's destructor has already run within this same
    // frame.
    outer = window_bg();
    EXPECT_TRUE(gui.ui.style().dark);
  });
  EXPECT_EQ(inner, Colour::hex(0xF3F3F3));
  EXPECT_FALSE(inner_dark);
  EXPECT_EQ(outer, Colour::hex(0x202020));
}

}  // namespace
}  // namespace rk::ui
