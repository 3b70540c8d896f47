#include "rk-app-core/settings/settings_toml.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <bit>

#include "rk-app-core/settings/settings_fields.h"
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
size_pct = 0.04
color = [
    255,
    255,
    255,
    255,
]
outline_ratio = 0.04210526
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
background_radius_ratio = 0.22
background_pad_ratio = 0.28
vertical_offset_pct = 0.07
max_line_pct = 0.9
line_spacing = 1.2
opacity = 1.0
)";

// Load as the file loader does: always sanitised.
Settings load(std::string_view text) {
  Settings settings = settings_from_toml(text).settings;
  sanitize_settings(settings);
  return settings;
}

TEST(SettingsTomlTest, DefaultsWriteTheGoldenFileAndReadBackEqual) {
  const std::string text = settings_to_toml(Settings{});
  EXPECT_EQ(text, kDefaultSettingsFile);
  const auto read = settings_from_toml(text);
  EXPECT_EQ(read.settings, Settings{});
  EXPECT_TRUE(read.problems.empty());
  EXPECT_FALSE(read.syntax_error);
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
  const std::optional<std::string> text = settings_to_toml(original);
  EXPECT_NE(text->find("\n\n[window]\nx = -1920\ny = 2147483647\nw = 4294967295\nh = 0\n\n"
                       "[subtitle_style]\nfont_family = "),
            std::string::npos);
  EXPECT_NE(text->find("\n\n[subtitle_style.shadow]\ndx_ratio = "), std::string::npos);
  EXPECT_NE(text->find("panel_pos_inspector = [\n    12.25,\n    -3.0,\n]\n"), std::string::npos);
  EXPECT_EQ(settings_from_toml(*text).settings, original);
}

// Floats as the user sets them and the text each is written as.
struct WrittenFloat {
  float value;
  std::string_view text;
};
constexpr WrittenFloat kWrittenFloats[] = {
    {7.8f, "7.8"},
    {0.04f, "0.04"},
    {0.3f, "0.3"},
    {1.0f / 3.0f, "0.33333334"},
    {-0.01f, "-0.01"},
    {2.0f, "2.0"},
    {0.1f, "0.1"},
    {1e-7f, "1e-07"},
    {3.4028235e38f, "3.4028235e+38"},
    {12.25f, "12.25"},
    {0.07f, "0.07"},
    {1.2f, "1.2"},
    {16777216.0f, "16777216.0"},
    {0.04210526f, "0.04210526"},
    {-0.5f, "-0.5"},
    // The one float (with its negative) whose shortest text, 7.038531e-26, reads back through a
    // double as its neighbour: it takes one digit more.
    {std::bit_cast<float>(0x15AE43FDu), "7.0385307e-26"},
};

// Gives each float field the next value of kWrittenFloats and notes the line the file must hold.
struct SetFloats {
  std::size_t next = 0;
  std::vector<std::string> lines;
  const WrittenFloat& take() { return kWrittenFloats[next++ % std::size(kWrittenFloats)]; }
  void operator()(std::string_view key, float& value) {
    const WrittenFloat& w = take();
    value = w.value;
    lines.push_back(fmt::format("\n{} = {}\n", key, w.text));
  }
  void operator()(std::string_view key, std::optional<PanelPosition>& position) {
    const WrittenFloat& x = take();
    const WrittenFloat& y = take();
    position = PanelPosition{x.value, y.value};
    lines.push_back(fmt::format("\n{} = [\n    {},\n    {},\n]\n", key, x.text, y.text));
  }
  template <typename T>
  void operator()(std::string_view, T&) {}
};

// Every 32-bit float key, and the panel positions' pairs, is written as the shortest text that
// reads back as the same float (7.8, not the widened 7.800000190734863), and reads back as it.
TEST(SettingsTomlTest, EveryFloatIsWrittenAsTheUserSetIt) {
  Settings s;
  s.subtitle_style.shadow = Shadow{};
  SetFloats set;
  for_each_root_field(s, set);
  for_each_subtitle_field(s.subtitle_style, set);
  for_each_shadow_field(*s.subtitle_style.shadow, set);
  ASSERT_GE(set.next, std::size(kWrittenFloats));  // every value above is given to a key
  ASSERT_EQ(set.lines.size(), 16u);                // 13 floats and 3 pairs

  const std::string text = settings_to_toml(s);
  for (const auto& line : set.lines) EXPECT_NE(text.find(line), std::string::npos) << line;
  const SettingsRead read = settings_from_toml(text);
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.settings, s);
}

TEST(SettingsTomlTest, APathThatIsNotTextLeavesOutOnlyItsKey) {
  // A Latin-1 folder opens (paths are bytes), but TOML strings are UTF-8: the key is left out,
  // and everything else is still saved.
  Settings s;
  s.last_folder = std::filesystem::path("/home/caf\xE9");
  s.picker_dir = std::filesystem::path("/home/me");
  s.describe_model = "caf\xE9";
  s.recursive = false;
  const std::string text = settings_to_toml(s);
  EXPECT_EQ(text.find("last_folder"), std::string::npos);
  EXPECT_EQ(text.find("describe_model"), std::string::npos);
  Settings expected = s;
  expected.last_folder.reset();
  expected.describe_model.clear();
  const auto read = settings_from_toml(text);
  EXPECT_EQ(read.settings, expected);
  EXPECT_TRUE(read.problems.empty());
}

TEST(SettingsTomlTest, AnUnfitValueCostsOnlyItsOwnKey) {
  // Each document holds one value that does not fit and good ones around it: the good ones are
  // kept, the unfit one takes its default, and the problem names the key and what was wrong.
  struct Case {
    const char* unfit;
    const char* problem;
  };
  const Case cases[] = {
      {"info_opacity = 300",
       "info_opacity (line 2): expected a whole number from 0 to 255, found 300; using the "
       "default"},
      {"hold_delay_ms = 250.0",
       "hold_delay_ms (line 2): expected a whole number from 0 to 4294967295, found 250.0; using "
       "the default"},
      {"hold_delay_ms = \"long\"",
       "hold_delay_ms (line 2): expected a whole number from 0 to 4294967295, found \"long\"; "
       "using the default"},
      {"hold_delay_ms = -5",
       "hold_delay_ms (line 2): expected a whole number from 0 to 4294967295, found -5; using the "
       "default"},
      {"scale_mode = \"stretch\"",
       "scale_mode (line 2): expected one of \"fit\", \"fill\", \"original\", found \"stretch\"; "
       "using the default"},
      {"scroll_action = \"Zoom\"",
       "scroll_action (line 2): expected one of \"pan\", \"zoom\", found \"Zoom\"; using the "
       "default"},
      {"letterbox = [1, 2]",
       "letterbox (line 2): expected an array of 3 whole numbers from 0 to 255, found an array of "
       "2; using the default"},
      {"letterbox = [1, 2, 256]", "letterbox (line 2): expected an array of 3 whole numbers"},
      {"letterbox = [1, 2, 3.0]", "letterbox (line 2): expected an array of 3 whole numbers"},
      {"max_advance_rate = -1", "max_advance_rate (line 2): expected a whole number"},
      {"describe_max_tokens = 4294967296", "describe_max_tokens (line 2): expected a whole number"},
      {"start_speed = \"fast\"",
       "start_speed (line 2): expected a number, found \"fast\"; using the default"},
      {"picker_dir = 5", "picker_dir (line 2): expected a string, found 5; using the default"},
      {"panel_pos_tree = [1.0]",
       "panel_pos_tree (line 2): expected an array of 2 numbers, found an array of 1"},
      {"panel_pos_tree = [1.0, \"2\"]", "panel_pos_tree (line 2): expected an array of 2 numbers"},
      {"fullscreen = 1", "fullscreen (line 2): expected true or false, found 1; using the default"},
      {"subtitle_style = 3",
       "subtitle_style (line 2): expected a table, found 3; using the default"},
      {"[subtitle_style]\nshadow = 1",
       "subtitle_style.shadow (line 3): expected a table, found 1; using the default"},
      {"[subtitle_style.shadow]\ncolor = [0, 0, 0]",
       "subtitle_style.shadow.color (line 3): expected an array of 4 whole numbers"},
      {"[subtitle_style]\nfont_family = false",
       "subtitle_style.font_family (line 3): expected a string, found false; using the default"},
      {"window = [1, 2, 3, 4]",
       "window (line 2): expected a table, found an array of 4; using the default"},
      {"[window]\nx = 1\ny = 2\nw = 3", "window (line 2): the key h is missing; using the default"},
      {"window = {x = 1, y = 2, w = -3, h = 4}",
       "window.w (line 2): expected a whole number from 0 to 4294967295, found -3"},
      {"[window]\nx = 2147483648\ny = 0\nw = 1\nh = 1",
       "window.x (line 3): expected a whole number from -2147483648 to 2147483647"},
      // A key this version does not know is no problem.
      {"describe_prompt_x = 1", ""},
  };
  for (const Case& c : cases) {
    const std::string text =
        std::string("recursive = false\n") + c.unfit + "\n[subtitle_style]\nsize_pct = 0.1\n";
    // A table in the case comes before the good subtitle key; keep the document valid TOML.
    const bool unfit_has_style =
        std::string_view(c.unfit).find("subtitle_style") != std::string_view::npos;
    const auto read = settings_from_toml(
        unfit_has_style ? std::string("recursive = false\n") + c.unfit + "\n" : text);
    EXPECT_FALSE(read.syntax_error) << c.unfit;
    EXPECT_FALSE(read.settings.recursive) << c.unfit;
    if (!unfit_has_style) {
      EXPECT_EQ(read.settings.subtitle_style.size_pct, 0.1f) << c.unfit;
    }
    if (*c.problem == 0) {
      EXPECT_TRUE(read.problems.empty()) << c.unfit;
      continue;
    }
    ASSERT_EQ(read.problems.size(), 1u) << c.unfit;
    EXPECT_TRUE(read.problems[0].starts_with(c.problem)) << read.problems[0];
    // The unfit field has its default.
    const Settings& got = read.settings;
    EXPECT_EQ(got.info_opacity, Settings{}.info_opacity);
    EXPECT_EQ(got.hold_delay_ms, Settings{}.hold_delay_ms);
    EXPECT_EQ(got.scale_mode, Settings{}.scale_mode);
    EXPECT_EQ(got.letterbox, Settings{}.letterbox);
    EXPECT_FALSE(got.window);
  }
}

TEST(SettingsTomlTest, ALongUnfitTextIsShownCut) {
  const auto read = settings_from_toml("scale_mode = \"" + std::string(500, 'w') + "\"\n");
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_NE(read.problems[0].find("found \"" + std::string(40, 'w') + "\"\u2026;"),
            std::string::npos)
      << read.problems[0];
}

TEST(SettingsTomlTest, TextThatIsNotTomlKeepsTheLinesAroundTheError) {
  struct Case {
    std::string text;
    bool recursive;        // what the good lines said survives
    std::uint32_t hold;    // hold_delay_ms after the read
    std::size_t left_out;  // lines the reader left out
  };
  const Case cases[] = {
      // A garbled line in the middle costs only itself.
      {"recursive = false\nthis is not toml\nhold_delay_ms = 900\n", false, 900, 1},
      // A key given twice: the first stands.
      {"recursive = false\nhold_delay_ms = 900\nhold_delay_ms = 100\n", false, 900, 1},
      // Cut short inside a string.
      {"recursive = false\nhold_delay_ms = 900\ndescribe_prompt = \"Describe th", false, 900, 1},
      // Cut short inside an array: its lines go, one after the other.
      {"recursive = false\nhold_delay_ms = 900\naccent_custom = [\n    0,\n    120,\n", false, 900,
       3},
      // Cut short inside a table header.
      {"recursive = false\nhold_delay_ms = 900\n\n[subtitle_sty", false, 900, 1},
  };
  for (const Case& c : cases) {
    const auto read = settings_from_toml(c.text);
    EXPECT_TRUE(read.syntax_error) << c.text;
    EXPECT_EQ(read.settings.recursive, c.recursive) << c.text;
    EXPECT_EQ(read.settings.hold_delay_ms, c.hold) << c.text;
    EXPECT_EQ(read.problems.size(), c.left_out) << c.text;
    for (const auto& problem : read.problems) {
      EXPECT_TRUE(problem.starts_with("line ")) << problem;
      EXPECT_TRUE(problem.ends_with(") and is left out")) << problem;
    }
  }
  // Nothing to read at all: the defaults.
  const auto nothing = settings_from_toml("\"\"\"never closed\nrecursive = false\n");
  EXPECT_TRUE(nothing.syntax_error);
  EXPECT_EQ(nothing.settings, Settings{});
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
    const auto read = settings_from_toml(text);
    EXPECT_TRUE(read.syntax_error) << text.substr(0, 60);
    // Only the hostile line is left out.
    EXPECT_FALSE(read.settings.recursive) << text.substr(0, 60);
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
    EXPECT_FALSE(read.syntax_error) << text.substr(0, 60);
    EXPECT_FALSE(read.settings.recursive);
  }
}

TEST(SettingsTomlTest, MissingKeysTakeDefaultsAndUnknownKeysAreKept) {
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
  expected.unknown_keys = {
      {"", "another = { key = 1 }"},         {"", "extra_array = [1, \"two\", [3]]"},
      {"", "extra_table = { a = 1 }"},       {"window", "maximised = true"},
      {"subtitle_style", "unknown = \"x\""},
  };
  EXPECT_EQ(partial, expected);
}

TEST(SettingsTomlTest, UnknownKeysOfANewerVersionSurviveASave) {
  const std::string newer =
      "recursive = false\n"
      "future_mode = \"turbo\"\n"
      "\"odd key\" = 2021-04-01T10:00:00Z\n"
      "nested.deep.value = [1.5, -inf, { x = \"\\n\", t = 07:30:00 }]\n"
      "[window]\nx = 5\ny = 6\nw = 7\nh = 8\nmonitor = \"DP-1\"\n"
      "[subtitle_style]\nsize_pct = 0.05\nglow = 0.25\n"
      "[subtitle_style.shadow]\nspread = 3\n"
      "[[plugins]]\nname = \"a\"\n[[plugins]]\nname = \"b\"\n";
  const auto first = settings_from_toml(newer);
  ASSERT_TRUE(first.problems.empty());
  Settings changed = first.settings;
  changed.hold_delay_ms = 400;  // what this version changes
  const std::string saved = settings_to_toml(changed);
  const auto again = settings_from_toml(saved);
  EXPECT_TRUE(again.problems.empty()) << saved;
  EXPECT_EQ(again.settings, changed) << saved;
  // The written file says the same as the newer one for every key this version does not know.
  const auto newer_root = toml::parse(newer);
  const auto saved_root = toml::parse(saved);
  toml::table newer_unknown, saved_unknown;
  for (const char* key : {"future_mode", "odd key", "nested", "plugins"}) {
    ASSERT_TRUE(saved_root.contains(key)) << key << " was dropped:\n" << saved;
    newer_unknown.insert(key, *newer_root.get(key));
    saved_unknown.insert(key, *saved_root.get(key));
  }
  EXPECT_EQ(newer_unknown, saved_unknown) << saved;
  EXPECT_EQ(saved_root["window"]["monitor"].value<std::string>(), "DP-1");
  EXPECT_EQ(saved_root["subtitle_style"]["glow"].value<double>(), 0.25);
  EXPECT_EQ(saved_root["subtitle_style"]["shadow"]["spread"].value<std::int64_t>(), 3);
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
