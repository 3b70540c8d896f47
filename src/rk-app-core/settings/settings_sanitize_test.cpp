/*
 * Checks the sanitising of settings records with GoogleTest. Default records must pass through
 * unchanged, a table of single-field edits must land on exact expected values, and a record full
 * of NaN must come back equal to the defaults apart from its shadow. The table also runs a second
 * pass over each result to show that nothing moves again. The checks compare whole records or
 * exact floats with ==, so a changed limit or default has to be changed here as well.
 */
#include "rk-app-core/settings/settings_sanitize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace rk::app {
namespace {

// NaN is unequal even to itself, so no row can pass by comparing against it; the rows expect the
// default that replaces it.
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The defaults must be a fixed point of sanitising: a default outside its own range, or an
// interval that did not survive the nanosecond rounding, would fail the last comparison.
TEST(SettingsSanitizeTest, DefaultsHoldTheDocumentedValuesAndStayAsTheyAre) {
  const Settings defaults;
  EXPECT_EQ(defaults.startup_mode, StartupMode::Remember);
  EXPECT_EQ(defaults.start_speed, 2.0f);
  EXPECT_EQ(defaults.hold_delay_ms, 250u);
  EXPECT_EQ(defaults.accent_custom, (Rgb{0, 120, 212}));
  EXPECT_EQ(defaults.letterbox_light, (Rgb{240, 241, 245}));
  EXPECT_EQ(defaults.describe_endpoint, "http://127.0.0.1:1234/v1");
  // All the optional fields are joined in one check, so a failure says that one of them is set but
  // not which.
  EXPECT_FALSE(defaults.window || defaults.picker_dir || defaults.last_folder ||
               defaults.describe_prompt || defaults.panel_pos_inspector ||
               defaults.panel_pos_tree || defaults.panel_pos_help ||
               defaults.subtitle_style.font_family || defaults.subtitle_style.shadow);
  Settings sanitised = defaults;
  sanitize_settings(sanitised);
  EXPECT_EQ(sanitised, defaults);
}

// One row of the table: set spoils a default record, holds judges the sanitised one, and what
// names the row in a failure message.
struct Case {
  const char* what;
  std::function<void(Settings&)> set;
  std::function<bool(const Settings&)> holds;
};

TEST(SettingsSanitizeTest, BringsEveryFieldIntoItsRange) {
  // Expected values are compared exactly, which works because a clamped field receives the very
  // bound written in the code. Rows cover values below the range, above it and not finite, since
  // these take different paths: start_speed 99 becomes the bound 60, while infinity becomes the
  // default 2.
  const Case cases[] = {
      {"info_opacity 150", [](Settings& s) { s.info_opacity = 150; },
       [](const Settings& s) { return s.info_opacity == 100; }},
      {"panel_opacity 10", [](Settings& s) { s.panel_opacity = 10; },
       [](const Settings& s) { return s.panel_opacity == 50; }},
      {"panel_opacity 200", [](Settings& s) { s.panel_opacity = 200; },
       [](const Settings& s) { return s.panel_opacity == 100; }},
      {"start_speed 0.5", [](Settings& s) { s.start_speed = 0.5f; },
       [](const Settings& s) { return s.start_speed == 1.0f; }},
      {"start_speed NaN", [](Settings& s) { s.start_speed = kNanF; },
       [](const Settings& s) { return s.start_speed == 2.0f; }},
      {"start_speed inf", [](Settings& s) { s.start_speed = kInfF; },
       [](const Settings& s) { return s.start_speed == 2.0f; }},
      {"start_speed 99", [](Settings& s) { s.start_speed = 99; },
       [](const Settings& s) { return s.start_speed == 60.0f; }},
      {"ramp_secs -inf", [](Settings& s) { s.ramp_secs = -kInfF; },
       [](const Settings& s) { return s.ramp_secs == 5.0f; }},
      {"ramp_secs 31", [](Settings& s) { s.ramp_secs = 31; },
       [](const Settings& s) { return s.ramp_secs == 30.0f; }},
      {"max_advance_rate", [](Settings& s) { s.max_advance_rate = 5000; },
       [](const Settings& s) { return s.max_advance_rate == 1000; }},
      {"hold_delay_ms", [](Settings& s) { s.hold_delay_ms = 4'000'000'000u; },
       [](const Settings& s) { return s.hold_delay_ms == 2000; }},
      {"describe_max_tokens 0", [](Settings& s) { s.describe_max_tokens = 0; },
       [](const Settings& s) { return s.describe_max_tokens == 16; }},
      {"describe_max_tokens big", [](Settings& s) { s.describe_max_tokens = 9999; },
       [](const Settings& s) { return s.describe_max_tokens == 4096; }},
      {"slideshow 0.01", [](Settings& s) { s.slideshow_interval_secs = 0.01; },
       [](const Settings& s) { return s.slideshow_interval_secs == 0.1; }},
      {"slideshow -3", [](Settings& s) { s.slideshow_interval_secs = -3; },
       [](const Settings& s) { return s.slideshow_interval_secs == 0.1; }},
      {"slideshow 1e30", [](Settings& s) { s.slideshow_interval_secs = 1e30; },
       [](const Settings& s) { return s.slideshow_interval_secs == 60.0; }},
      {"slideshow NaN", [](Settings& s) { s.slideshow_interval_secs = kNan; },
       [](const Settings& s) { return s.slideshow_interval_secs == 4.0; }},
      {"slideshow to whole nanoseconds",
       [](Settings& s) { s.slideshow_interval_secs = 1.0000000004; },
       [](const Settings& s) { return s.slideshow_interval_secs == 1.0; }},
      {"slideshow rounds up", [](Settings& s) { s.slideshow_interval_secs = 2.0000000006; },
       [](const Settings& s) { return s.slideshow_interval_secs == 2.0 + 1e-9; }},
      {"subtitle size 0.5", [](Settings& s) { s.subtitle_style.size_pct = 0.5f; },
       [](const Settings& s) { return s.subtitle_style.size_pct == 0.17f; }},
      {"subtitle size NaN", [](Settings& s) { s.subtitle_style.size_pct = kNanF; },
       [](const Settings& s) { return s.subtitle_style.size_pct == 0.04f; }},
      {"subtitle offset", [](Settings& s) { s.subtitle_style.vertical_offset_pct = -2; },
       [](const Settings& s) { return s.subtitle_style.vertical_offset_pct == -0.5f; }},
      {"subtitle spacing NaN", [](Settings& s) { s.subtitle_style.line_spacing = kNanF; },
       [](const Settings& s) { return s.subtitle_style.line_spacing == 1.2f; }},
      {"shadow clamps",
       [](Settings& s) {
         // One row covers three outcomes: dx 1 is cut to 2/19, dy -1 is raised to -2/19, and the
         // NaN blur takes its default. The colour must come through untouched.
         s.subtitle_style.shadow = Shadow{1.0f, -1.0f, kNanF, {1, 2, 3, 4}};
       },
       [](const Settings& s) {
         // Comparing the optional with a plain Shadow is false when it is empty, so a dropped
         // shadow fails the row without being dereferenced.
         return s.subtitle_style.shadow ==
                Shadow{0.10526316f, -0.10526316f, 0.04210526f, {1, 2, 3, 4}};
       }},
      {"shadow blur", [](Settings& s) { s.subtitle_style.shadow = Shadow{.blur_ratio = 9}; },
       [](const Settings& s) { return s.subtitle_style.shadow->blur_ratio == 0.21052632f; }},
      {"panel position NaN",
       [](Settings& s) {
         // One bad coordinate is enough to drop the position, although the 10 beside it is finite.
         s.panel_pos_tree = PanelPosition{kNanF, 10};
       },
       [](const Settings& s) { return !s.panel_pos_tree; }},
      {"panel position inf",
       [](Settings& s) {
         // Here the second coordinate is the bad one, so both halves of the finiteness check are
         // exercised.
         s.panel_pos_help = PanelPosition{5, -kInfF};
       },
       [](const Settings& s) { return !s.panel_pos_help; }},
      {"panel position kept",
       [](Settings& s) {
         // Positions have no range: negative and very large coordinates stay as they are, as long
         // as they are finite.
         s.panel_pos_inspector = PanelPosition{-20.5f, 1e30f};
       },
       [](const Settings& s) {
         return s.panel_pos_inspector == PanelPosition{-20.5f, 1e30f};
       }},
  };
  // Each row starts from a fresh default record, so no edit leaks into the next one.
  for (const auto& c : cases) {
    Settings settings;
    c.set(settings);
    sanitize_settings(settings);
    EXPECT_TRUE(c.holds(settings)) << c.what;
    // The second pass works on a copy, so the first result remains to compare with. This catches
    // rounding that drifts, for example an interval that shifts by a nanosecond on each pass.
    Settings again = settings;
    sanitize_settings(again);
    EXPECT_EQ(again, settings) << c.what << ": a second pass changed it";
  }
}

TEST(SettingsSanitizeTest, NoStoredFloatSurvivesNonFinite) {
  // Every float of the record set to NaN: afterwards the record equals itself, which is what
  // comparing an edited copy against the applied one relies on.
  Settings settings;
  // The float fields can share chained assignments; the interval is a double and gets its own NaN
  // below.
  settings.start_speed = settings.ramp_secs = kNanF;
  settings.slideshow_interval_secs = kNan;
  auto& style = settings.subtitle_style;
  style.size_pct = style.outline_ratio = style.background_radius_ratio =
      style.background_pad_ratio = style.vertical_offset_pct = style.max_line_pct =
          style.line_spacing = style.opacity = kNanF;
  // The shadow has to be present here, because its ratios are only cleaned when there is one.
  style.shadow = Shadow{kNanF, kNanF, kNanF, {}};
  settings.panel_pos_inspector = settings.panel_pos_tree = settings.panel_pos_help =
      PanelPosition{kNanF, kNanF};
  sanitize_settings(settings);
  // Comparing the record with itself is a real check: a single NaN left in a compared field would
  // make it false.
  EXPECT_EQ(settings, settings);
  // Beyond being finite, each field must hold its default. The shadow is expected to stay, with
  // default ratios and the same empty colour it was given, while the three panel positions are
  // gone, as in a default record.
  Settings expected;
  expected.subtitle_style.shadow = Shadow{.color = {}};
  EXPECT_EQ(settings, expected);
}

// Cleaning the ratios must not create a shadow from the shadow defaults, and the font name must
// pass through unchanged.
TEST(SettingsSanitizeTest, AbsentShadowStaysAbsent) {
  SubtitleStyle style;
  style.font_family = "Noto Sans";
  const SubtitleStyle out = sanitize_subtitle_style(style);
  EXPECT_FALSE(out.shadow);
  EXPECT_EQ(out.font_family, "Noto Sans");
}

}  // namespace
}  // namespace rk::app
