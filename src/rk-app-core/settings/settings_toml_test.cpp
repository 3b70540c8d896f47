#include "rk-app-core/settings/settings_toml.h"

#include <gtest/gtest.h>

#include "rk-app-core/settings/settings_sanitize.h"

namespace rk::app {
namespace {

// What saving the defaults writes, byte for byte.
constexpr std::string_view kDefaultSettingsFile =
    R"(# Lumora Viewer settings (preferences only, never viewing data)
fullscreen = false
startup_mode = "remember"
recursive = true
show_archives = true
start_speed = 2.0
ramp_secs = 5.0
max_advance_rate = 0
hold_delay_ms = 250
scroll_action = "pan"
scale_mode = "fit"
full_res_radius = 1
appearance_mode = "system"
accent_source = "system"
accent_custom = [
    0,
    120,
    212,
]
info_line_align = "center"
show_image_info = false
glass_toolbar = true
show_toolbar = true
info_show_folder = false
info_show_filename = true
info_show_resolution = true
info_show_codec = true
letterbox = [
    10,
    10,
    12,
]
letterbox_light = [
    240,
    241,
    245,
]
info_opacity = 60
panel_opacity = 92
slideshow_interval_secs = 4.0
mute_live_audio = false
subtitles = false
forced_subtitles = true
describe_backend = "auto"
describe_endpoint = "http://127.0.0.1:1234/v1"
describe_model = ""
describe_auto = false
speak_descriptions = false
describe_max_tokens = 512

[subtitle_style]
size_pct = 0.03999999910593033
color = [
    255,
    255,
    255,
    255,
]
outline_ratio = 0.042105261236429214
outline_color = [
    0,
    0,
    0,
    255,
]
background = [
    0,
    0,
    0,
    0,
]
background_radius_ratio = 0.2199999988079071
background_pad_ratio = 0.2800000011920929
vertical_offset_pct = 0.07000000029802322
max_line_pct = 0.8999999761581421
line_spacing = 1.2000000476837158
opacity = 1.0
)";

// Load as the file loader does: unusable documents give the defaults; always sanitised.
Settings load(std::string_view text) {
  Settings settings = settings_from_toml(text).value_or(Settings{});
  sanitize_settings(settings);
  return settings;
}

TEST(SettingsTomlTest, DefaultsWriteTheGoldenFileAndReadBackEqual) {
  const auto text = settings_to_toml(Settings{});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kDefaultSettingsFile);
  const auto read = settings_from_toml(*text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Settings{});
}

Settings everything_set() {
  Settings s;
  s.fullscreen = true;
  s.startup_mode = StartupMode::Windowed;
  s.recursive = false;
  s.start_speed = 7.3f;
  s.ramp_secs = 0.1f;
  s.max_advance_rate = 144;
  s.scroll_action = ScrollAction::Zoom;
  s.scale_mode = ScaleMode::Original;
  s.full_res_radius = 255;
  s.appearance_mode = AppearanceMode::Dark;
  s.accent_source = AccentSource::Brand;
  s.accent_custom = {1, 2, 3};
  s.info_line_align = InfoLineAlign::Right;
  s.slideshow_interval_secs = 0.3;
  s.window = WindowGeometry{-1920, 2147483647, 4294967295u, 0};
  s.picker_dir = "/home/me/Pictures/été";
  s.last_folder = "/media/disk/a \"quoted\" \\ folder";
  s.subtitle_style.font_family = "Noto Sans CJK \xE6\x97\xA5\xE6\x9C\xAC";
  s.subtitle_style.size_pct = 0.1234567f;
  s.subtitle_style.shadow = Shadow{-0.01f, 0.1f, 0.2f, {9, 8, 7, 6}};
  s.describe_backend = DescribeBackend::LocalEndpoint;
  s.describe_endpoint = "https://example.org/v1";
  s.describe_model = "qwen2.5-vl";
  s.describe_prompt = "Describe {filename}\n\tin \"one\" line\x01.";
  s.panel_pos_inspector = PanelPosition{12.25f, -3.0f};
  s.panel_pos_tree = PanelPosition{0.1f, 1e-7f};
  s.panel_pos_help = PanelPosition{3.4028235e38f, 1.0f};
  return s;
}

TEST(SettingsTomlTest, EverySanitisedRecordRoundTripsExactly) {
  const Settings original = everything_set();
  Settings sanitised = original;
  sanitize_settings(sanitised);
  ASSERT_EQ(sanitised, original);
  const auto text = settings_to_toml(original);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\n\n[window]\nx = -1920\ny = 2147483647\nw = 4294967295\nh = 0\n\n"
                       "[subtitle_style]\nfont_family = "),
            std::string::npos);
  EXPECT_NE(text->find("\n\n[subtitle_style.shadow]\ndx_ratio = "), std::string::npos);
  EXPECT_NE(text->find("panel_pos_inspector = [\n    12.25,\n    -3.0,\n]\n"), std::string::npos);
  EXPECT_EQ(settings_from_toml(*text), original);
}

TEST(SettingsTomlTest, PathsThatAreNotTextCannotBeWritten) {
  Settings s;
  s.last_folder = std::filesystem::path("/home/caf\xE9");
  EXPECT_EQ(settings_to_toml(s).error(), "path contains invalid UTF-8 characters");
  Settings bad_text;
  bad_text.describe_model = "caf\xE9";
  EXPECT_FALSE(settings_to_toml(bad_text));
}

TEST(SettingsTomlTest, OneUnfitValueDiscardsTheWholeFile) {
  const char* rejected[] = {
      "info_opacity = 300\nrecursive = false",
      "hold_delay_ms = 250.0\nrecursive = false",
      "scale_mode = \"Fit\"\nrecursive = false",
      "scroll_action = \"Zoom\"\nrecursive = false",
      "recursive = false\n[window]\nx = 1\ny = 2\nw = 3",
      "recursive = false\nwindow = [1, 2, 3, 4]",
      "recursive = false\nwindow = {x = 1, y = 2, w = -3, h = 4}",
      "recursive = false\n[window]\nx = 2147483648\ny = 0\nw = 1\nh = 1",
      "recursive = false\nletterbox = [1, 2]",
      "recursive = false\nletterbox = [1, 2, 256]",
      "recursive = false\nletterbox = [1, 2, 3.0]",
      "recursive = false\nletterbox = [1, 2, 3, 4]",
      "recursive = 1",
      "recursive = false\nmax_advance_rate = -1",
      "recursive = false\ndescribe_max_tokens = 4294967296",
      "recursive = false\nstart_speed = \"fast\"",
      "recursive = false\npicker_dir = 5",
      "recursive = false\npanel_pos_tree = [1.0]",
      "recursive = false\npanel_pos_tree = [1.0, \"2\"]",
      "recursive = false\nsubtitle_style = 3",
      "recursive = false\n[subtitle_style]\nshadow = 1",
      "recursive = false\n[subtitle_style.shadow]\ncolor = [0, 0, 0]",
      "recursive = false\n[subtitle_style]\nfont_family = false",
      "recursive = false\nrecursive = true",  // a key given twice
      "recursive = false\nthis is not toml",
  };
  for (const char* text : rejected) {
    EXPECT_FALSE(settings_from_toml(text)) << text;
    EXPECT_EQ(load(text), Settings{}) << text;
  }
}

// "k.k.k. ... .k" with the given number of dots.
std::string dotted(std::size_t dots, char part = 'a') {
  std::string out;
  for (std::size_t i = 0; i < dots; ++i) out.append({part, '.'});
  return out + part;
}

TEST(SettingsTomlTest, DeeplyDottedKeysAreRefusedInsteadOfOverflowingTheStack) {
  // The TOML reader nests a table for each part of a dotted key or table header and recurses
  // over them: a small hostile file must give the defaults, not a crash.
  const std::string deep = dotted(100'000);
  const std::string rejected[] = {
      "recursive = false\n" + deep + " = 1\n",
      "recursive = false\n[" + deep + "]\nb = 1\n",
      // A quote before the closing three belongs to the string: the dots after it count.
      "recursive = false\nx = [\"\"\"a\"\"\"\", {" + deep + " = 1}]\n",
      "recursive = false\nx = ['''a'''', {" + deep + " = 1}]\n",
  };
  for (const auto& text : rejected) {
    EXPECT_FALSE(settings_from_toml(text)) << text.substr(0, 60);
    EXPECT_EQ(load(text), Settings{});
  }

  // Dots inside strings and comments are not keys; a nesting of a few levels is fine.
  const std::string dots(1000, '.');
  const std::string accepted[] = {
      "recursive = false\ndescribe_prompt = \"" + dots + "\\\"" + dots + "\"\n",
      "recursive = false\ndescribe_model = '" + dots + "'\n",
      "recursive = false\ndescribe_prompt = \"\"\"\n" + dots + "\n\"" + dots + "\"\"\"\n",
      "recursive = false\ndescribe_prompt = '''" + dots + "\n" + dots + "'''\n",
      "recursive = false # " + dots + "\n",
      "recursive = false\n" + dotted(200, 'b') + " = 1\n[" + dotted(200, 'c') + "]\n",
      "recursive = false\nx = [\"\"\"a\"\"\"\", {" + dotted(3) + " = 1}]\n",
      "recursive = false\nx = ['''a'''', {" + dotted(3) + " = 1}]\n",
  };
  for (const auto& text : accepted) {
    const auto read = settings_from_toml(text);
    ASSERT_TRUE(read) << text.substr(0, 60);
    EXPECT_FALSE(read->recursive);
  }
}

TEST(SettingsTomlTest, MissingAndUnknownKeysAreForgiven) {
  const Settings partial = load(
      "# an edited header\n"
      "recursive = false\n"
      "start_speed = 3\n"
      "extra_table = { a = 1 }\n"
      "extra_array = [1, \"two\", [3]]\n"
      "[window]\nx = 5\ny = 6\nw = 7\nh = 8\nmaximised = true\n"
      "[subtitle_style]\nsize_pct = 0.5\nunknown = \"x\"\n"
      "[subtitle_style.shadow]\n"
      "[another]\nkey = 1\n");
  Settings expected;
  expected.recursive = false;
  expected.start_speed = 3.0f;
  expected.window = WindowGeometry{5, 6, 7, 8};
  expected.subtitle_style.size_pct = 0.17f;
  expected.subtitle_style.shadow = Shadow{0.0f, 0.04210526f, 0.04210526f, {0, 0, 0, 204}};
  EXPECT_EQ(partial, expected);
}

TEST(SettingsTomlTest, LoadedValuesAreSanitised) {
  EXPECT_EQ(load("info_opacity = 150").info_opacity, 100);
  EXPECT_EQ(load("panel_opacity = 10").panel_opacity, 50);
  EXPECT_EQ(load("start_speed = 0.5").start_speed, 1.0f);
  EXPECT_EQ(load("describe_max_tokens = 0").describe_max_tokens, 16u);
  EXPECT_EQ(load("slideshow_interval_secs = 0.01").slideshow_interval_secs, 0.1);
  EXPECT_EQ(load("slideshow_interval_secs = -3.0").slideshow_interval_secs, 0.1);
  EXPECT_EQ(load("slideshow_interval_secs = 1e30").slideshow_interval_secs, 60.0);
  // TOML can spell NaN and infinity; none of them survives the load.
  EXPECT_EQ(load("start_speed = nan").start_speed, 2.0f);
  EXPECT_EQ(load("ramp_secs = -inf").ramp_secs, 5.0f);
  EXPECT_EQ(load("start_speed = 1e300").start_speed, 2.0f);  // beyond 32 bits: infinity
  EXPECT_EQ(load("slideshow_interval_secs = nan").slideshow_interval_secs, 4.0);
  EXPECT_FALSE(load("panel_pos_tree = [nan, 1.0]").panel_pos_tree);
  EXPECT_FALSE(load("panel_pos_help = [1.0, 1e39]").panel_pos_help);
  EXPECT_EQ(load("panel_pos_help = [1, 2.5]").panel_pos_help, (PanelPosition{1.0f, 2.5f}));
  EXPECT_EQ(load("[subtitle_style]\nopacity = nan").subtitle_style.opacity, 1.0f);
  EXPECT_EQ(load("[subtitle_style.shadow]\nblur_ratio = inf").subtitle_style.shadow->blur_ratio,
            0.04210526f);
}

TEST(SettingsTomlTest, InlineTablesAndEnumerationSpellings) {
  const Settings s = load(
      "window = { x = -1, y = -2, w = 3, h = 4 }\n"
      "subtitle_style = { color = [1, 2, 3, 4], shadow = { dx_ratio = 0.05 } }\n"
      "startup_mode = \"fullscreen\"\n"
      "describe_backend = \"apple_on_device\"\n"
      "accent_source = \"custom\"\n");
  EXPECT_EQ(s.window, (WindowGeometry{-1, -2, 3, 4}));
  EXPECT_EQ(s.subtitle_style.color, (Rgba{1, 2, 3, 4}));
  EXPECT_EQ(s.subtitle_style.shadow->dx_ratio, 0.05f);
  EXPECT_EQ(s.startup_mode, StartupMode::Fullscreen);
  EXPECT_EQ(s.describe_backend, DescribeBackend::AppleOnDevice);
  EXPECT_EQ(s.accent_source, AccentSource::Custom);
}

}  // namespace
}  // namespace rk::app
