// The context's rich text layouts: kept while the text, its width and its fonts stay, made
// again when any of them changes, and dropped once a frame no longer asks for them.
#include "rk-ui/rich_layout_cache.h"

#include <gtest/gtest.h>

#include "rk-ui/ui_context.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

constexpr FontId kWordsFont{13.5f, FontFamily::Proportional};
constexpr ImGuiID kItemId = 42;

RichText wrapping_words(float width, Colour colour = Colour::hex(0xFFFFFF), FontId font = kWordsFont) {
  return {{{"a few words that wrap at the width", font, colour}}, width};
}

TEST(RichLayoutCache, LaysOutAgainOnlyWhenTheTextWidthOrFontsChange) {
  test::TestGui gui;
  RichLayoutCache& cache = gui.ui.rich_layouts();
  gui.frame([] { UiContext::current().font(kWordsFont); });  // baked for the next frame
  const auto laid_out_in_a_frame = [&](const RichText& text) {
    const std::uint64_t before = cache.laid_out_count();
    std::size_t rows = 0;
    gui.frame([&] { rows = cache.layout(kItemId, text).layout.rows.size(); });
    EXPECT_GT(rows, 0u);
    return cache.laid_out_count() - before;
  };
  EXPECT_EQ(laid_out_in_a_frame(wrapping_words(80)), 1u);
  EXPECT_EQ(laid_out_in_a_frame(wrapping_words(80)), 0u) << "the same text, width and fonts";
  EXPECT_EQ(laid_out_in_a_frame(wrapping_words(120)), 1u) << "another width";
  EXPECT_EQ(laid_out_in_a_frame(wrapping_words(120, Colour::hex(0xFF0000))), 1u) << "another section";
  EXPECT_EQ(laid_out_in_a_frame(wrapping_words(120, Colour::hex(0xFF0000))), 0u);
  gui.ppp = 2;  // the fonts of another pixel size
  EXPECT_EQ(laid_out_in_a_frame(wrapping_words(120, Colour::hex(0xFF0000))), 1u);

  // The runs point into the cache's own copy: the caller's text may go.
  gui.frame([&] {
    const CachedRichLayout* cached = nullptr;
    {
      const RichText gone = wrapping_words(120, Colour::hex(0xFF0000));
      cached = &cache.layout(kItemId, gone);
    }
    const RichRun& run = cached->layout.rows.front().runs.front();
    EXPECT_EQ(run.section, &cached->text.sections.front());
  });
}

TEST(RichLayoutCache, AFrameThatDoesNotAskDropsTheLayout) {
  test::TestGui gui;
  RichLayoutCache& cache = gui.ui.rich_layouts();
  gui.frame([&] {
    cache.layout(kItemId, wrapping_words(80));
    cache.layout(kItemId + 1, wrapping_words(80));
  });
  EXPECT_EQ(cache.size(), 2u);
  gui.frame([&] { cache.layout(kItemId, wrapping_words(80)); });
  gui.frame([&] { cache.layout(kItemId, wrapping_words(80)); });
  EXPECT_EQ(cache.size(), 1u);
  gui.frame([] {});
  gui.frame([] {});
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace rk::ui
