#include "rk-app-core/subtitles/subtitle_preview.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdlib>

#include "rk-app-core/subtitles/subtitle_params.h"
#include "rk-app-core/subtitles/subtitle_test_support.h"

namespace rk::app {
namespace {

using testing::pinned_rasterizer;

constexpr std::uint32_t kBar = 0x141210;  // (16, 18, 20)

// The picture equals the committed golden testdata/NAME.png; RK_UPDATE_GOLDENS=1 rewrites it.
void expect_golden(const std::vector<std::uint8_t>& rgba, int w, int h, const std::string& name) {
  const auto path = testing::subtitle_fixture(name + ".png");
  if (const char* u = std::getenv("RK_UPDATE_GOLDENS"); u && std::string(u) == "1") {
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4));
    return;
  }
  int gw = 0, gh = 0, channels = 0;
  stbi_uc* golden = stbi_load(path.c_str(), &gw, &gh, &channels, 4);
  ASSERT_TRUE(golden) << path;
  const std::vector<std::uint8_t> expected(golden, golden + std::size_t(gw) * gh * 4);
  stbi_image_free(golden);
  EXPECT_EQ(gw, w);
  EXPECT_EQ(gh, h);
  if (expected != rgba) {
    stbi_write_png((name + ".actual.png").c_str(), w, h, 4, rgba.data(), w * 4);
    ADD_FAILURE() << name << " differs from its golden; the picture is in " << name
                  << ".actual.png";
  }
}

TEST(SubtitlePreview, The800x150PreviewIsTheBottomOfA450RowFrame) {
  auto r = pinned_rasterizer();
  const SubtitleStyle style;
  const auto picture = render_subtitle_preview(r, style, 800, 150, kBar);
  ASSERT_EQ(picture.size(), 800u * 150 * 4);
  for (std::size_t i = 3; i < picture.size(); i += 4) ASSERT_EQ(picture[i], 255);
  // The canvas is 450 rows with bars of 57.6 rows: the last 57 returned rows are bar colour
  // away from the text (the top of the bottom bar lies at canvas row 392.4, returned row 92.4).
  const auto px = [&](int x, int y) { return &picture[(std::size_t(y) * 800 + x) * 4]; };
  EXPECT_EQ(px(5, 149)[0], 16);
  EXPECT_EQ(px(5, 92)[1], 18);  // canvas row 392.5: below the band's bottom at 392.3
  EXPECT_NE(px(5, 91)[2], 20);  // still in the picture band
  expect_golden(picture, 800, 150, "preview_800x150");
}

TEST(SubtitlePreview, SizesOffsetsAndOpacity) {
  auto r = pinned_rasterizer();
  SubtitleStyle style;
  EXPECT_EQ(render_subtitle_preview(r, style, 0, 0, kBar).size(), 4u);
  const auto square = render_subtitle_preview(r, style, 400, 400, kBar);
  ASSERT_EQ(square.size(), 400u * 400 * 4);
  // Bars of (400 - 167.4) / 2 = 116.3 rows above and below the band.
  EXPECT_EQ(square[(115 * 400 + 3) * 4 + 0], 16);
  EXPECT_NE(square[(116 * 400 + 3) * 4 + 0], 16);
  EXPECT_NE(square[(283 * 400 + 3) * 4 + 0], 16);
  EXPECT_EQ(square[(284 * 400 + 3) * 4 + 0], 16);

  style.opacity = 0;
  SubtitleStyle no_text = style;
  no_text.size_pct = 100;  // a canvas beyond the rasteriser's limit: the backdrop alone
  const auto hidden = render_subtitle_preview(r, style, 640, 360, kBar);
  EXPECT_EQ(hidden, render_subtitle_preview(r, no_text, 640, 360, kBar));

  // The text's bottom moves with the offset: lifted into the band, or lowered into the bar.
  const auto lowest_text_row = [&](float offset) {
    SubtitleStyle s;
    s.vertical_offset_pct = offset;
    s.color = {255, 0, 255, 255};
    s.outline_ratio = 0;
    s.shadow.reset();
    const auto p = render_subtitle_preview(r, s, 640, 360, kBar);
    int lowest = -1;
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint8_t* q = &p[(std::size_t(y) * 640 + x) * 4];
        if (q[0] > 250 && q[1] < 10 && q[2] > 250) lowest = y;
      }
    }
    return lowest;
  };
  const float band_bottom = (360 - 640 / 2.39f) / 2 + 640 / 2.39f;  // 313.9
  EXPECT_LE(lowest_text_row(0), int(band_bottom) + 1);
  EXPECT_GE(lowest_text_row(0), int(band_bottom) - 12);  // a descender-free last line
  EXPECT_LT(lowest_text_row(0.1f), lowest_text_row(0) - 30);
  EXPECT_GT(lowest_text_row(-0.08f), int(band_bottom) + 20);
}

TEST(SubtitleParams, FromTheStyle) {
  SubtitleStyle style;
  style.font_family = "  ";
  style.shadow = Shadow{0.1f, -0.2f, 0.05f, {1, 2, 3, 4}};
  const auto p = subtitle_render_params(style, 1920, 1080);
  EXPECT_FLOAT_EQ(p.size_px, 43.2f);
  EXPECT_FALSE(p.font_family);
  ASSERT_TRUE(p.shadow);
  EXPECT_FLOAT_EQ(p.shadow->offset_x, 4.32f);
  EXPECT_FLOAT_EQ(p.shadow->offset_y, -8.64f);
  EXPECT_FLOAT_EQ(p.max_line_px, 1728);
  style.font_family = "DejaVu Serif";
  style.shadow.reset();
  const auto q = subtitle_render_params(style, 0, 0);
  EXPECT_EQ(q.font_family, "DejaVu Serif");
  EXPECT_FALSE(q.shadow);
  EXPECT_EQ(q.size_px, 1);
  EXPECT_EQ(q.max_line_px, 1);
}

}  // namespace
}  // namespace rk::app
