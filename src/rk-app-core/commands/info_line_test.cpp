// The info line's text (pieces, joiner, sizes) and its HUD layer on a real application core.
#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/playback/fake_producer.h"
#include "rk-hud/hud_fallback.h"
#include "rk-hud/hud_test_support.h"
#include "rk-hud/toast.h"

namespace rk::app {
namespace {

using testing::CoreRig;
using testing::RenderCall;
using testing::RenderOp;

// The sizes stand on both sides of each change of unit and on ties. 1'500 and 2'500 both read "2
// KB", since 1.5 and 2.5 go to the even neighbour; the largest 64-bit value shows that GB is the
// last unit.
TEST(FormatSize, DecimalUnitsRoundedToEven) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1'000, "1 KB"},
      {1'500, "2 KB"},
      {2'500, "2 KB"},
      {999'999, "1000 KB"},
      {1'000'000, "1 MB"},
      {99'999'999, "100 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'250'000'000, "1.2 GB"},
      {1'350'000'000, "1.4 GB"},
      {18'446'744'073'709'551'615u, "18446744073.7 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// An item with a fixed format and resolution, so the expected texts differ only by name and by
// size; a given size displaces "4032×3024" in the line.
ItemInfo info_named(std::string name, std::optional<std::uint64_t> size = std::nullopt) {
  ItemInfo info;
  info.name = std::move(name);
  info.size = size;
  info.format_label = "JPEG";
  info.full_width = 4032;
  info.full_height = 3024;
  return info;
}

// The cases cover where the folder comes from: the name's own path wins over the folder on disk,
// an empty folder adds no slash, and a folder wanted but unknown leaves no name at all.
TEST(InfoLineSegments, NameFollowsTheFolderAndFileSettings) {
  const struct {
    const char* display_name;
    std::optional<std::string> folder;  // of the file on disk
    bool show_folder, show_file;
    std::optional<std::string> name;
  } cases[] = {
      {"IMG_1.jpg", "Holiday", true, true, "Holiday/IMG_1.jpg"},
      {"2023/June/IMG_1.jpg", "June", true, true, "2023/June/IMG_1.jpg"},
      {"IMG_1.jpg", std::nullopt, true, true, "IMG_1.jpg"},
      {"IMG_1.jpg", "", true, true, "IMG_1.jpg"},
      {"2023/June/IMG_1.jpg", "June", false, true, "IMG_1.jpg"},
      {"a/b/c.png", std::nullopt, true, false, "a/b"},
      {"c.png", std::nullopt, true, false, std::nullopt},
      {"c.png", "Holiday", true, false, "Holiday"},
      {"a/b/c.png", "b", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Fresh settings for each case, so no switch carries over from the one before; only the name
    // piece is compared.
    Settings settings;
    settings.info_show_folder = c.show_folder;
    settings.info_show_filename = c.show_file;
    EXPECT_EQ(info_line_segments(info_named(c.display_name), c.folder, settings, false).name,
              c.name)
        << c.display_name << " folder " << c.show_folder << " file " << c.show_file;
  }
}

// The first line also holds the default settings to account: "Holiday" is passed in yet does not
// appear, as the folder switch starts off while the other three start on.
TEST(InfoLineSegments, JoinedWithMiddleDotsSizeOrResolution) {
  Settings settings;
  const auto plain = info_line_segments(info_named("IMG_1.jpg"), "Holiday", settings, false);
  EXPECT_EQ(info_line_text(plain), "IMG_1.jpg · 4032×3024 · JPEG");
  EXPECT_EQ(info_line_base(plain), "IMG_1.jpg · 4032×3024");
  // Inside an archive the member's byte size stands for the resolution.
  const auto member =
      info_line_segments(info_named("IMG_1.jpg", 2'500), std::nullopt, settings, true);
  EXPECT_EQ(info_line_text(member), "IMG_1.jpg · 2 KB · JPEG · Live");
  EXPECT_EQ(info_line_base(member), "IMG_1.jpg · 2 KB");

  // The switches go off one after another on the same settings object, so each expectation builds
  // on the steps above it.
  settings.info_show_filename = false;
  settings.info_show_codec = false;
  EXPECT_EQ(info_line_text(info_line_segments(info_named("c.png", 1'500), {}, settings, false)),
            "2 KB");
  // Now all four switches are off: the line is empty, but "Live" has no switch and still stands
  // alone, with no joiner before it.
  settings.info_show_resolution = false;
  EXPECT_EQ(info_line_text(info_line_segments(info_named("c.png"), {}, settings, false)), "");
  EXPECT_EQ(info_line_text(info_line_segments(info_named("c.png"), {}, settings, true)), "Live");
}

// 60 % is exactly 153, 50 % is 127.5 and rounds up to 128, and 250 is held to 100 %, giving 255.
TEST(HudPanelAlpha, PercentOf255AtMost100) {
  EXPECT_EQ(hud_panel_alpha(0), 0);
  EXPECT_EQ(hud_panel_alpha(60), 153);
  EXPECT_EQ(hud_panel_alpha(50), 128);
  EXPECT_EQ(hud_panel_alpha(100), 255);
  EXPECT_EQ(hud_panel_alpha(250), 255);
}

// A core with two items: the first has a path on disk and so a folder name, the second has none.
// The displayed state is written straight into the core, with no decode behind it.
struct InfoRig : CoreRig {
  InfoRig()
      : CoreRig(testing::opened_items(std::make_shared<testing::TestItemSource>(
            std::vector<testing::TestItem>{{"IMG_1.jpg", {}, "/photos/Holiday/IMG_1.jpg", false},
                                           {"b.png", {}, std::nullopt, false}}))) {
    open_window();
    core.hud_fonts = testing::pinned_hud_fonts();
    core.info_shown = true;
    core.displayed = core.target = 0;
    core.presented_epoch = core.epoch;
    core.displayed_info = info_named("IMG_1.jpg");
    // Cleared last, so that the tests count only the render calls made after the setup.
    host->clear_calls();
  }
  // Just the calls that set or clear the info line's layer, in order, so other rendering does not
  // disturb the counts.
  std::vector<RenderCall> info_calls() const { return host->calls_of(RenderOp::SetInfoLineLayer); }
};

// One core goes through the switches in turn, and each step relies on the state the last one left,
// so the steps cannot be reordered freely.
TEST(InfoLine, UpOnlyWithTheToggleOrThePlaybackControlsAndNotWithHiddenPanels) {
  InfoRig rig;
  AppCore& core = rig.core;
  EXPECT_EQ(core.folder_name(), "Holiday");
  EXPECT_EQ(core.info_line_parts(), "IMG_1.jpg · 4032×3024 · JPEG");
  EXPECT_TRUE(core.has_info_line());
  const auto overlay = core.info_line_for_overlay();
  ASSERT_TRUE(overlay);
  // The format is held apart from the text here, while the full line above contains it.
  EXPECT_EQ(*overlay, (InfoLineOverlay{"IMG_1.jpg · 4032×3024", "JPEG", false, false}));

  core.settings.info_show_folder = true;
  EXPECT_EQ(core.info_line_base_text(), "Holiday/IMG_1.jpg · 4032×3024");

  core.panels_hidden = true;
  EXPECT_FALSE(core.has_info_line());
  EXPECT_FALSE(core.info_line_for_overlay());
  // Shown again first, since hidden panels would hide the line whatever the toggle says and the
  // next checks would prove nothing.
  core.panels_hidden = false;
  core.info_shown = false;
  EXPECT_FALSE(core.has_info_line());
  // Only the presence of the deadline counts for has_info_line(); it does not compare it with the
  // time.
  core.controls_hide_at = core.frame_time + std::chrono::seconds(1);  // a video's controls show
  EXPECT_TRUE(core.has_info_line());

  core.settings.info_show_folder = core.settings.info_show_filename = false;
  core.settings.info_show_resolution = core.settings.info_show_codec = false;
  // Empty but present, as the item information is still there; once it is reset below, the result
  // is absent instead.
  EXPECT_EQ(core.info_line_parts(), "");
  EXPECT_FALSE(core.has_info_line());
  core.displayed_info.reset();
  EXPECT_FALSE(core.info_line_parts());
  EXPECT_FALSE(core.folder_name() == std::nullopt && core.info_line_base_text());
}

// The number of layer calls is the measure: one for the first draw, none for a repeated tick, one
// to clear, one for the next item.
TEST(InfoLine, TheTickDrawsItOncePerItemAndTakesItDownWithTheToggle) {
  InfoRig rig;
  AppCore& core = rig.core;
  core.tick();
  auto calls = rig.info_calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].has_bitmap);
  // The plain pill at size 15, pad 7, on the panel colour at the 60 % opacity setting.
  const auto expected = rk::hud::draw_toast(*core.hud_fonts, "IMG_1.jpg · 4032×3024 · JPEG", 15, 7,
                                            std::nullopt, rk::hud::pack_rgba(0, 0, 0, 153));
  ASSERT_TRUE(expected);
  EXPECT_EQ(calls[0].width, expected->width);
  EXPECT_EQ(calls[0].pixels, expected->pixels);
  EXPECT_TRUE(core.info_line_shown);

  // The item recorded by the first draw still equals the displayed one, so this tick must leave
  // the layer alone.
  core.tick();
  EXPECT_EQ(rig.info_calls().size(), 1u) << "drawn once for the item";

  core.info_shown = false;
  core.tick();
  calls = rig.info_calls();
  ASSERT_EQ(calls.size(), 2u);
  // Taking the line down is a layer call too, with a null bitmap, which is why the count went up
  // to 2.
  EXPECT_FALSE(calls[1].has_bitmap);
  EXPECT_FALSE(core.info_line_shown);

  core.info_shown = true;
  core.displayed = core.target = 1;
  // With a byte size set, the line reads "1.2 GB" in place of the resolution; the tie at 1.25 goes
  // to the even digit.
  core.displayed_info = info_named("b.png", 1'250'000'000);
  core.tick();
  calls = rig.info_calls();
  ASSERT_EQ(calls.size(), 3u);
  const auto second = rk::hud::draw_toast(*core.hud_fonts, "b.png · 1.2 GB · JPEG", 15, 7,
                                          std::nullopt, rk::hud::pack_rgba(0, 0, 0, 153));
  EXPECT_EQ(calls[2].pixels, second->pixels);
}

// A name in a script whose letters join or change places: the line reads as the name is
// written, the Arabic joined and read from the right, the Devanagari with its conjuncts and its
// vowel signs in place (drawn by the fallback face that has them).
TEST(InfoLine, NamesAreDrawnAsTheirScriptsWriteThem) {
  const std::filesystem::path devanagari =
      "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
  // A missing font fails the test instead of skipping it, because the golden image depends on this
  // very face.
  ASSERT_TRUE(std::filesystem::exists(devanagari)) << "fonts-lohit-deva is not installed";
  const struct {
    const char* name;
    const char* golden;
  } cases[] = {
      {"\u0633\u0644\u0627\u0645.png", "info_line_arabic"},
      {"\u0928\u092E\u0938\u094D\u0924\u0947 \u0939\u093F\u0928\u094D\u0926\u0940.png",
       "info_line_devanagari"},
  };
  for (const auto& c : cases) {
    InfoRig rig;
    AppCore& core = rig.core;
    // The fallback list is replaced by this one face, so the other fonts of the machine have no
    // say in it. The lambda refers to the path above, which outlives each rig.
    core.hud_fonts->fallback = std::make_shared<rk::hud::HudFallback>("sans-serif", [&] {
      return std::vector<platform::FontFace>{{devanagari, 0}};
    });
    core.displayed_info = info_named(c.name);
    core.tick();
    const auto calls = rig.info_calls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    ASSERT_TRUE(calls[0].has_bitmap) << c.name;
    // Compares the very pixels handed to the render host, so the whole way from the item's name to
    // the layer is covered.
    rk::hud::testing::expect_golden(
        rk::hud::HudBitmap{calls[0].pixels, calls[0].width, calls[0].height}, c.golden);
  }
}

TEST(InfoLine, WhileTheOverlayDrawsItTheTickOnlyAsksForAPassWhenItChanges) {
  InfoRig rig;
  AppCore& core = rig.core;
  core.overlay_draws_info_line = true;
  // Counts the overlay requests since the last call and clears the queue, so each expectation
  // below sees only its own tick.
  const auto refreshes = [&] {
    const int n = testing::count_of<shell::RefreshOverlay>(core.shell_requests);
    core.shell_requests.clear();
    return n;
  };
  core.tick();
  EXPECT_EQ(refreshes(), 1);
  EXPECT_TRUE(core.info_line_shown);
  // The stored copy is what the next tick compares against, so it must equal a freshly built line.
  EXPECT_EQ(core.overlay_info_line, core.info_line_for_overlay());
  core.tick();
  EXPECT_EQ(refreshes(), 0) << "nothing changed";
  // Another item: the overlay is told once.
  core.displayed = core.target = 1;
  core.displayed_info = info_named("b.png", 1'250'000'000);
  core.tick();
  EXPECT_EQ(refreshes(), 1);
  EXPECT_EQ(core.overlay_info_line->text, "b.png · 1.2 GB");
  // Off: the overlay is told it is gone; the line is marked down without touching the renderer.
  core.info_shown = false;
  // The line is now absent while the stored copy still holds a value, and that difference queues
  // the one request.
  core.tick();
  EXPECT_EQ(refreshes(), 1);
  EXPECT_FALSE(core.overlay_info_line);
  EXPECT_FALSE(core.info_line_shown);
  EXPECT_TRUE(rig.info_calls().empty()) << "the HUD layer is never drawn";
}

// Without fonts the refresh returns before it marks anything, so the line does not count as shown
// either.
TEST(InfoLine, WithoutFontsNothingIsDrawn) {
  InfoRig rig;
  rig.core.hud_fonts.reset();
  rig.core.tick();
  EXPECT_TRUE(rig.info_calls().empty());
  EXPECT_FALSE(rig.core.info_line_shown);
}

}  // namespace
}  // namespace rk::app
