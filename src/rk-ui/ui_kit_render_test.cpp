// The kit drawn through EGL and read back: the style sheet of both themes against pictures of it,
// the readable light accent and the selection colour as pixels, icon textures by pixel size,
// rounded rectangles where their coordinates put them, and the characters borrowed from the
// desktop's fallback faces at the em of the text around them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rk-platform/gpu_readback.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/palette.h"
#include "rk-ui/sdf_rect.h"
#include "rk-ui/style_sheet.h"
#include "rk-ui/ui_renderer.h"
#include "rk-ui/ui_test_support.h"
#include "rk-ui/widget_support.h"
#include "support/gpu_context.h"

namespace rk::ui {
namespace {

using platform::TextureFormat;
using platform::TextureUsage;
using test::Picture;

struct Gpu {
  platform::GpuDevice device = rk::testing::make_test_device();
  UiRenderer renderer = std::move(*UiRenderer::create(device));

  Picture render(UiContext& ui, const FrameOutput& frame, std::uint32_t w, std::uint32_t h) {
    auto texture =
        *device.create_texture({.label = "ui-target",
                                .width = w,
                                .height = h,
                                .format = TextureFormat::Rgba8Unorm,
                                .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    auto view = *texture.create_view({.format = TextureFormat::Rgba8UnormSrgb});
    auto rendered = renderer.render(frame, ui.textures(), {.view = view});
    EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().text);
    return {w, h, *platform::read_texture_level(device, texture)};
  }
};

Colour pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* c = p.rgba.data() + (std::size_t(y) * p.width + x) * 4;
  return {c[0], c[1], c[2], c[3]};
}

std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(RK_SOURCE_ROOT) / "src/rk-ui/testdata" / (name + ".png");
}

// What the test drew, for looking at when it differs from the picture.
std::filesystem::path actual_path(const std::string& name) {
  return std::filesystem::path(RK_UI_ACTUAL_DIR) / (name + ".png");
}

void expect_like_golden(const Picture& actual, const std::string& name) {
  test::expect_like_golden(actual, golden_path(name), actual_path(name));
}

struct StyleSheetCase {
  const char* name;
  bool dark;
  float ppp;
};

class StyleSheet : public ::testing::TestWithParam<StyleSheetCase> {};

TEST_P(StyleSheet, LooksAsItsPicture) {
  const StyleSheetCase c = GetParam();
  Gpu gpu;
  test::TestGui gui(c.dark);
  constexpr float kWidth = 960, kHeight = 560;
  StyleSheetState state;
  FrameOutput out;
  for (int frame = 0; frame < 3; ++frame) {
    // The spinner turns with the frames' time: 1.35 s after three frames of 0.45 s.
    gui.ui.begin_frame({.width = kWidth * c.ppp,
                        .height = kHeight * c.ppp,
                        .pixels_per_point = c.ppp,
                        .delta_seconds = 0.45});
    apply_theme(gui.ui, c.dark);
    draw_style_sheet(palette(c.dark), state);
    out = gui.ui.end_frame();
  }
  expect_like_golden(
      gpu.render(gui.ui, out, std::uint32_t(kWidth * c.ppp), std::uint32_t(kHeight * c.ppp)),
      c.name);
}

INSTANTIATE_TEST_SUITE_P(Themes, StyleSheet,
                         ::testing::Values(StyleSheetCase{"style_sheet_dark", true, 1.0f},
                                           StyleSheetCase{"style_sheet_light", false, 1.0f},
                                           StyleSheetCase{"style_sheet_dark_2x", true, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KitColours, TheReadableLightAccentAndTheSelectionComeOutExactly) {
  Gpu gpu;
  test::TestGui gui(false);
  set_ui_accent(readable_accent(Colour::hex(0xF3F3F3), false));
  const Colour accent = palette(false).accent;
  set_ui_accent(std::nullopt);
  const Colour selection = build_style(true).selection_fill;
  auto out = gui.frame([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), accent.packed());
    list->AddRectFilled(ImVec2(10, 0), ImVec2(20, 10), selection.packed());
  });
  // The window's background is under both; the selection is drawn alone on a transparent target
  // by a second frame.
  const Picture picture = gpu.render(gui.ui, out, 400, 300);
  EXPECT_EQ(pixel(picture, 5, 5), Colour::hex(0xC8C8C8));

  gui.ui.begin_frame({.width = 20, .height = 10});
  ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(20, 10), selection.packed());
  const Picture alone = gpu.render(gui.ui, gui.ui.end_frame(), 20, 10);
  const Colour got = pixel(alone, 10, 5);
  EXPECT_NEAR(got.r, 196, 1);
  EXPECT_NEAR(got.g, 54, 1);
  EXPECT_NEAR(got.b, 13, 1);
  EXPECT_EQ(got.a, 140);
}

TEST(KitIcons, AFifteenPointIconAtOneAndAHalfPixelsPerPointIs23PixelsInOneTexture) {
  Gpu gpu;
  test::TestGui gui;
  gui.ppp = 1.5f;
  auto out = gui.bare_frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    paint_icon(list, ImRect(2, 2, 17, 17), Icon::Pause, kWhite);
    paint_icon(list, ImRect(30, 2, 45, 17), Icon::Pause, Colour::hex(0xFF4915));
  });
  EXPECT_EQ(gui.ui.textures().count_named("rk_ui_icon"), 1u);
  UiTexture texture = icon_texture(gui.ui, Icon::Pause, 23);
  EXPECT_EQ(texture.width(), 23u);
  const Picture picture = gpu.render(gui.ui, out, 600, 450);
  // Drawn at exactly its pixels: the square from pixel 3 (2 points) spans 23 pixels.
  std::uint32_t left = 600, right = 0;
  for (std::uint32_t x = 0; x < 40; ++x) {
    for (std::uint32_t y = 0; y < 40; ++y) {
      if (pixel(picture, x, y).a > 0 && pixel(picture, x, y).r == 255 &&
          pixel(picture, x, y).g == 255) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  EXPECT_GE(left, 3u);
  EXPECT_LE(right, 3u + 22u);
  // Both tints drew from the one texture: the orange copy is the same shape.
  EXPECT_GT(pixel(picture, 45 + 5, 3 + 11).a, 200);
  EXPECT_EQ(pixel(picture, 45 + 5, 3 + 11).g, 0x49);
}

TEST(KitRoundedRects, AtTwoPixelsPerPointATwoPixelBorderLiesAtTheRectanglesEdge) {
  Gpu gpu;
  test::TestGui gui;
  gui.ppp = 2.0f;
  std::shared_ptr<PaintCallback> callback;
  auto out = gui.bare_frame([&] {
    PaintShape shape = paint_sdf_rect(ImRect(5, 5, 15, 15), 0.0f, Colour::hex(0xFF0000), 1.0f,
                                      Colour::hex(0x0000FF));
    callback = shape.callback;
    EXPECT_EQ(shape.rect.Min.x, 3.0f);
    EXPECT_EQ(shape.rect.Max.y, 17.0f);
    gui.ui.add_paint_shape(ImGui::GetForegroundDrawList(), std::move(shape));
  });
  const SdfRectUniform uniform = static_cast<SdfRectCallback&>(*callback).uniform(2.0f);
  EXPECT_EQ(uniform.rect_min, (std::array<float, 2>{10, 10}));
  EXPECT_EQ(uniform.rect_size, (std::array<float, 2>{20, 20}));
  EXPECT_EQ(uniform.border_w, 2.0f);
  const Picture picture = gpu.render(gui.ui, out, 800, 600);
  // Along the middle row: outside, two border pixels, then the fill, and the same on the right.
  const std::uint32_t y = 20;
  EXPECT_EQ(pixel(picture, 9, y), kTransparent);
  EXPECT_EQ(pixel(picture, 10, y), Colour::hex(0x0000FF));
  EXPECT_EQ(pixel(picture, 11, y), Colour::hex(0x0000FF));
  EXPECT_EQ(pixel(picture, 12, y), Colour::hex(0xFF0000));
  EXPECT_EQ(pixel(picture, 27, y), Colour::hex(0xFF0000));
  EXPECT_EQ(pixel(picture, 28, y), Colour::hex(0x0000FF));
  EXPECT_EQ(pixel(picture, 29, y), Colour::hex(0x0000FF));
  EXPECT_EQ(pixel(picture, 30, y), kTransparent);
  EXPECT_EQ(pixel(picture, 20, 10), Colour::hex(0x0000FF));
  EXPECT_EQ(pixel(picture, 20, 12), Colour::hex(0xFF0000));
}

struct RoundedCase {
  const char* what;
  float radius, border_width;
  Colour fill, border;
  // Probes in pixels at 1 pixel per point on a 40 x 20 rectangle at (10, 10).
  std::uint32_t x, y;
  Colour want;
};

TEST(KitRoundedRects, CornersBordersAndLayering) {
  const Colour red = Colour::hex(0xFF0000), blue = Colour::hex(0x0000FF);
  const Colour half_blue = premultiplied(0, 0, 255, 128);
  const RoundedCase cases[] = {
      {"square corner is filled", 0, 0, red, blue, 10, 10, red},
      {"no border: the edge is fill", 0, 0, red, blue, 10, 20, red},
      {"a pill's corner is empty", 10, 0, red, blue, 10, 10, kTransparent},
      {"a pill is filled on its middle row", 10, 0, red, blue, 11, 20, red},
      {"a transparent border leaves the fill", 0, 3, red, kTransparent, 11, 20, red},
      {"a half-transparent border shows the fill through", 0, 3, red, half_blue, 11, 20,
       Colour{linear_to_srgb_byte(1.0f - 128.0f / 255.0f), 0, linear_to_srgb_byte(128.0f / 255.0f),
              255}},
  };
  Gpu gpu;
  for (const RoundedCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestGui gui;
    auto out = gui.bare_frame([&] {
      gui.ui.add_paint_shape(
          ImGui::GetForegroundDrawList(),
          paint_sdf_rect(ImRect(10, 10, 50, 30), c.radius, c.fill, c.border_width, c.border));
    });
    const Picture picture = gpu.render(gui.ui, out, 400, 300);
    const Colour got = pixel(picture, c.x, c.y);
    EXPECT_NEAR(got.r, c.want.r, 1);
    EXPECT_NEAR(got.g, c.want.g, 1);
    EXPECT_NEAR(got.b, c.want.b, 1);
    EXPECT_NEAR(got.a, c.want.a, 1);
  }
}

// The height of a character's outline in ems, from the font file; nothing when the file cannot be
// read or lacks the character.
std::optional<double> outline_height_in_ems(const std::filesystem::path& file, char32_t c) {
  FT_Library ft = nullptr;
  if (FT_Init_FreeType(&ft) != 0) return std::nullopt;
  std::optional<double> out;
  FT_Face face = nullptr;
  if (FT_New_Face(ft, file.c_str(), 0, &face) == 0) {
    const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(c));
    if (glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0) {
      out = double(face->glyph->metrics.height) / face->units_per_EM;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(ft);
  return out;
}

// The rows from the first to the last with a pixel at least half covered, among the columns
// [left, right) of the picture.
std::uint32_t inked_height(const Picture& p, std::uint32_t left, std::uint32_t right) {
  std::uint32_t top = p.height, bottom = 0;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    for (std::uint32_t x = left; x < std::min(right, p.width); ++x) {
      if (pixel(p, x, y).a >= 128) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  return bottom >= top ? bottom - top + 1 : 0;
}

struct BorrowedScript {
  const char* script;
  const char* text;  // one character without marks above or below
  char32_t character;
  const char* face;  // the family that draws it on a machine with the test packages
  const char* file;
  const char* package;
};

// A Latin capital and, beside it at the same size, a Thai, a Devanagari and a Chinese character,
// each from a face of its own: every borrowed face is drawn at the em of the text's face, so
// each glyph's inked height over its outline's height in ems gives the same em as the Latin's.
// The Thai and Devanagari faces have lines much taller than their em; sized by their lines, as
// the toolkit sizes fonts, they came out at 62 % and 87 % of the em.
TEST(KitFallbackFaces, BorrowedCharactersHaveTheEmOfTheTextAroundThem) {
  const BorrowedScript scripts[] = {
      {"Thai", "\u0E01", U'\u0E01', "Garuda", "/usr/share/fonts/truetype/tlwg/Garuda.ttf",
       "fonts-tlwg-garuda-ttf"},
      {"Devanagari", "\u0915", U'\u0915', "Lohit Devanagari",
       "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf", "fonts-lohit-deva"},
      {"Chinese", "\u5199", U'\u5199', "WenQuanYi Micro Hei",
       "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "fonts-wqy-microhei"},
  };
  for (const BorrowedScript& s : scripts) {
    if (!std::filesystem::exists(s.file)) {
      GTEST_SKIP() << "no " << s.face << " for " << s.script << ": install " << s.package;
    }
  }
  Gpu gpu;
  test::TestGui gui;
  gui.ppp = 4.0f;  // large glyphs, so that a pixel of hinting is a small part of their height
  gui.width = 200;
  gui.height = 60;
  const std::uint32_t w = 800, h = 240;
  const FontId fonts[] = {gui.ui.style().font(TextStyle::Body), FontId{17.0f, FontFamily::Semibold}};
  const auto draw = [&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    for (std::size_t row = 0; row < std::size(fonts); ++row) {
      ImFont* font = gui.ui.font(fonts[row]);
      const float y = 4.0f + 28.0f * float(row);
      // Each character 10 points into a column of 50 (Devanagari reaches left of its pen).
      paint_text(list, font, fonts[row].size, ImVec2(10, y), kWhite, "H");
      for (std::size_t i = 0; i < std::size(scripts); ++i) {
        paint_text(list, font, fonts[row].size, ImVec2(60.0f + 50.0f * float(i), y), kWhite,
                   scripts[i].text);
      }
    }
  };
  gui.bare_frame(draw);  // brings the characters; the next frame has them in its atlas
  const FrameOutput out = gui.bare_frame(draw);
  const std::vector<std::string> faces = gui.ui.font_face_names(FontFamily::Proportional);
  for (const BorrowedScript& s : scripts) {
    if (std::find(faces.begin(), faces.end(), s.face) == faces.end()) {
      GTEST_SKIP() << "the desktop's fallback list draws " << s.script << " with another face than "
                   << s.face;
    }
  }
  const Picture picture = gpu.render(gui.ui, out, w, h);
  test::write_png(actual_path("fallback_faces"), picture);
  const double latin = *outline_height_in_ems(test::pinned_fonts().regular[0], U'H');
  for (std::size_t row = 0; row < std::size(fonts); ++row) {
    const std::uint32_t top = 4 * (28 * std::uint32_t(row)), bottom = top + 4 * 28;
    const Picture band{w, bottom - top,
                       {picture.rgba.begin() + std::ptrdiff_t(top) * w * 4,
                        picture.rgba.begin() + std::ptrdiff_t(bottom) * w * 4}};
    const double em = inked_height(band, 0, 200) / latin;
    ASSERT_GT(em, 40.0) << "no Latin drawn in row " << row;
    for (std::size_t i = 0; i < std::size(scripts); ++i) {
      const std::uint32_t left = 200 * std::uint32_t(i + 1);
      const double outline = *outline_height_in_ems(scripts[i].file, scripts[i].character);
      const double borrowed = inked_height(band, left, left + 200) / outline;
      EXPECT_NEAR(borrowed / em, 1.0, 0.06)
          << scripts[i].script << " from " << scripts[i].face << " at " << fonts[row].size
          << " points: an em of " << borrowed << " px beside " << em << " px";
    }
  }
}

}  // namespace
}  // namespace rk::ui
