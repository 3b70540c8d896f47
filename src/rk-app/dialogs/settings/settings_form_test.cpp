// The settings form without a window: its conversions both ways, which fields an edit writes,
// record equality, live apply with its settling, and the key capture.
#include "rk-app/dialogs/settings/settings_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "rk-app/dialogs/settings/general_page.h"
#include "rk-app/dialogs/settings/settings_rows.h"
#include "rk-app/dialogs/settings/settings_window_state.h"
#include "rk-app/dialogs/settings/subtitles_page.h"

namespace rk::app {
namespace {

// Unequal to everything, itself included, which is why the tests below check for it with
// same_settings or by what gets published.
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// Each case goes stored value, form, optional slider move, Settings. The unrelated toolbar edit
// makes sure that something is marked, so a stored cap that survives does so because its own field
// was not marked.
TEST(SettingsForm, MaxAdvanceRateShowsTheRefreshRateForNoCapAndStoresItsTopAsZero) {
  struct Case {
    std::uint32_t stored, refresh, shown;
    std::optional<std::uint32_t> moved_to;  // the slider's new value, if the user moves it
    std::uint32_t published;
  };
  const Case cases[] = {
      {0, 60, 60, 59, 59},     // a stored 0 shows the refresh rate; 59 is a cap
      {59, 60, 59, 60, 0},     // back to the top: no cap but the display's
      {200, 60, 60, {}, 200},  // shown as 60, but kept until Max speed itself is moved
      {200, 60, 60, 60, 0},    // moved to the top
      {0, 144, 144, {}, 0},    // left at the top keeps 0
      {90, 144, 90, {}, 90},   // below the refresh rate: shown and kept
      {90, 144, 90, 144, 0},   // dragged to the top
      {500, 60, 60, 60, 0},
      {0, 0, 1, 1, 0},  // a refresh rate of 0 counts as 1: the slider spans 1..1
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.max_advance_rate = c.stored;
    SettingsForm form = form_from_settings(settings, c.refresh);
    EXPECT_EQ(form.max_advance_rate, c.shown) << c.stored << " at " << c.refresh << " Hz";
    EXPECT_EQ(form.refresh_rate, std::max<std::uint32_t>(c.refresh, 1));
    form.show_toolbar = false;  // an unrelated edit
    form.mark(FormField::ShowToolbar);
    // In the cases that move 60 to 60 the number in the form does not change; the mark alone turns
    // a stored 200 or 500 into 0.
    if (c.moved_to) {
      form.max_advance_rate = *c.moved_to;
      form.mark(FormField::MaxAdvanceRate);
    }
    EXPECT_EQ(settings_from_form(form, settings).max_advance_rate, c.published)
        << c.stored << " at " << c.refresh << " Hz";
  }
}

// The list brackets both ties with their neighbours: 384 still gives the shorter preset and 385
// the next, likewise 768 and 769. The second half follows a stored 300, which no preset can show
// exactly.
TEST(SettingsForm, ReplyLengthPresetsTieToTheShorterAndAreWrittenOnlyWhenChosen) {
  struct Case {
    std::uint32_t stored;
    std::size_t preset;
  };
  for (const Case c : {Case{16, 0}, Case{256, 0}, Case{300, 0}, Case{384, 0}, Case{385, 1},
                       Case{512, 1}, Case{768, 1}, Case{769, 2}, Case{2000, 2}, Case{4096, 2}}) {
    EXPECT_EQ(nearest_token_preset(c.stored), c.preset) << c.stored;
  }
  Settings settings;
  settings.describe_max_tokens = 300;
  SettingsForm form = form_from_settings(settings, 60);
  EXPECT_EQ(form.describe_max_tokens, 0u);
  form.recursive = false;
  form.mark(FormField::Recursive);
  EXPECT_EQ(settings_from_form(form, settings).describe_max_tokens, 300u)
      << "another edit leaves the stored number alone";
  // Marked without changing the position: the preset on show, 0, is now written as 256. The mark
  // decides, not a difference in value.
  form.mark(FormField::DescribeMaxTokens);
  EXPECT_EQ(settings_from_form(form, settings).describe_max_tokens, 256u);
  form.describe_max_tokens = 7;  // past the list counts as the last preset
  EXPECT_EQ(settings_from_form(form, settings).describe_max_tokens, 1024u);
}

TEST(SettingsForm, LetterboxBytesBecomeFractionsAndBack) {
  EXPECT_NEAR(byte_fraction(128), 0.50196f, 1e-5f);
  for (int byte = 0; byte <= 255; ++byte) {
    // Every byte has to survive the trip, since marking one letterbox colour writes all three of
    // its channels again.
    EXPECT_EQ(fraction_byte(byte_fraction(std::uint8_t(byte))), byte);
  }
  EXPECT_EQ(fraction_byte(0.999f), 255);
  EXPECT_EQ(fraction_byte(1.5f), 255);
  EXPECT_EQ(fraction_byte(-0.2f), 0);
  EXPECT_EQ(fraction_byte(kNotANumber), 0);

  Settings settings;
  settings.letterbox = {128, 10, 12};
  SettingsForm form = form_from_settings(settings, 60);
  // Only green is changed: 0.999 * 255 is 254.745, which rounds to 255. Red and blue come back as
  // the stored 128 and 12.
  form.letterbox[1] = 0.999f;
  form.mark(FormField::Letterbox);
  EXPECT_EQ(settings_from_form(form, settings).letterbox, (Rgb{128, 255, 12}));
}

// The form keeps the shadow's values apart from its on/off switch, so switching off removes the
// shadow from the Settings while the editor still remembers the blur.
TEST(SettingsForm, TheShadowEditorKeepsItsValuesWhileSwitchedOff) {
  Settings settings;  // no shadow stored
  SettingsForm form = form_from_settings(settings, 60);
  EXPECT_FALSE(form.subtitle_shadow_on);
  EXPECT_EQ(form.subtitle_shadow.color, (Rgba{0, 0, 0, 204}));
  // Offsets are stored relative to the font size, so multiplying by the reference size gives the
  // pixels the editor starts with.
  EXPECT_FLOAT_EQ(form.subtitle_shadow.dy_ratio * kReferenceFontPx, 2.0f);

  form.subtitle_shadow_on = true;
  form.subtitle_shadow.blur_ratio = 4.0f / kReferenceFontPx;
  form.mark(FormField::SubtitleStyle);
  Settings on = settings_from_form(form, settings);
  ASSERT_TRUE(on.subtitle_style.shadow);
  form.subtitle_shadow_on = false;
  // Based on `on`, which has a shadow, so this shows a stored shadow being removed and not merely
  // one that was never there.
  EXPECT_FALSE(settings_from_form(form, on).subtitle_style.shadow);
  form.subtitle_shadow_on = true;
  const Settings again = settings_from_form(form, on);
  ASSERT_TRUE(again.subtitle_style.shadow);
  // The 4 px blur comes from the form, not from `on`: the whole subtitle style is written from the
  // form when its field is marked.
  EXPECT_FLOAT_EQ(again.subtitle_style.shadow->blur_ratio, 4.0f / kReferenceFontPx);
}

TEST(SettingsForm, PickerFolderReachesSettingsOnlyWhileASpecificFolderIsChosen) {
  Settings settings;
  SettingsForm form = form_from_settings(settings, 60);
  form.use_picker_dir = true;  // "A specific folder" without a folder
  // One mark serves the whole test: marks stay set until the form is rebuilt, so the later changes
  // to the path and the flag are written without marking again.
  form.mark(FormField::PickerDir);
  EXPECT_FALSE(settings_from_form(form, settings).picker_dir);
  form.picker_dir = "/srv/pictures";
  EXPECT_EQ(settings_from_form(form, settings).picker_dir, std::filesystem::path("/srv/pictures"));
  form.use_picker_dir = false;  // back to the image's folder: kept in the form only
  EXPECT_FALSE(settings_from_form(form, settings).picker_dir);
  EXPECT_EQ(form.picker_dir, std::filesystem::path("/srv/pictures"));
}

// Trimming happens in settings_from_form and only for marked fields. The endpoint is checked
// before and after its mark: first it keeps the stored blanks, then it loses them.
TEST(SettingsForm, TextsAreTrimmedOnTheWayOutAndABlankPromptIsNone) {
  Settings settings;
  settings.describe_endpoint = "  http://127.0.0.1:1234/v1 ";  // hand-edited file
  SettingsForm form = form_from_settings(settings, 60);
  // Unicode white space goes too, as the endpoint test trims it: a no-break space (U+00A0), an
  // ideographic space (U+3000), a line separator (U+2028).
  form.describe_model = "\u00a0 qwen2.5-vl \u3000";
  form.mark(FormField::DescribeModel);
  // Nothing but white space, so trimming leaves an empty text, which is stored as no prompt.
  form.describe_prompt = " \u2028\u00a0 ";
  form.mark(FormField::DescribePrompt);
  Settings out = settings_from_form(form, settings);
  EXPECT_EQ(out.describe_model, "qwen2.5-vl");
  EXPECT_FALSE(out.describe_prompt);
  EXPECT_EQ(out.describe_endpoint, "  http://127.0.0.1:1234/v1 ") << "not edited: kept as stored";
  form.mark(FormField::DescribeEndpoint);
  out = settings_from_form(form, settings);
  EXPECT_EQ(out.describe_endpoint, "http://127.0.0.1:1234/v1");
  EXPECT_EQ(form.describe_endpoint, "  http://127.0.0.1:1234/v1 ") << "the field keeps its blanks";
}

TEST(SettingsForm, ResetBringsEveryPageValueBackAndKeepsWhatNoPageEdits) {
  Settings settings;
  // The window state and the subtitles switch have no field in the form, so the reset has to let
  // them through; the values set after them are edited by pages and have to go back to their
  // defaults.
  settings.fullscreen = true;
  settings.window = WindowGeometry{10, 20, 800, 600};
  settings.subtitles = true;
  settings.picker_dir = "/srv/pictures";
  settings.start_speed = 9.0f;
  settings.describe_max_tokens = 300;
  settings.subtitle_style.size_pct = 0.1f;
  SettingsForm form = form_from_settings(settings, 144);
  reset_form(form);
  EXPECT_EQ(form.refresh_rate, 144u);
  // Takes the old `settings` as the base, so the defaults can only come from the form's marked
  // fields.
  const Settings out = settings_from_form(form, settings);
  Settings expected;
  expected.fullscreen = true;
  expected.window = settings.window;
  expected.subtitles = true;
  EXPECT_TRUE(same_settings(out, expected));
  // The default of no cap passed through the form as 144, the top of the slider, and came back as
  // 0.
  EXPECT_EQ(out.max_advance_rate, 0u);
  EXPECT_EQ(out.describe_max_tokens, 512u);
}

// Covers what same_settings adds to the plain comparison, NaNs that match by their bits and paths
// that differ only in a closing separator, and then checks that real differences still count.
TEST(SettingsEquality, FloatsByBitsAndPathsWithoutTrailingSeparators) {
  Settings a, b;
  a.start_speed = b.start_speed = kNotANumber;
  // A panel position is an optional pair of floats, so this also covers the slots that value_slots
  // takes from inside an optional.
  a.panel_pos_tree = b.panel_pos_tree = PanelPosition{kNotANumber, 3.0f};
  EXPECT_FALSE(a == b) << "the plain comparison never matches a NaN";
  EXPECT_TRUE(same_settings(a, b));
  b.start_speed = 2.0f;
  EXPECT_FALSE(same_settings(a, b));
  Settings c, d;
  c.picker_dir = "/srv/pictures/";
  d.picker_dir = "/srv/pictures";
  EXPECT_TRUE(same_settings(c, d));
  d.picker_dir = "/srv/other";
  EXPECT_FALSE(same_settings(c, d));
  // A path against none: the two path lists have different lengths, which same_settings tests
  // before it walks them.
  d.picker_dir.reset();
  EXPECT_FALSE(same_settings(c, d));
  Settings e, f;
  // A shadow with default values still differs from having no shadow.
  f.subtitle_style.shadow = Shadow{};
  EXPECT_FALSE(same_settings(e, f));
}

// A NaN in the stored record must not look like a change, or the window would publish again on
// every frame. The fields filled here are floats, a double, the optional shadow and an optional
// panel position.
TEST(LiveApply, NothingIsPublishedWithoutAnEditEvenForAFileFullOfNaN) {
  Settings settings;
  settings.start_speed = kNotANumber;
  settings.ramp_secs = kNotANumber;
  settings.slideshow_interval_secs = std::numeric_limits<double>::quiet_NaN();
  settings.subtitle_style.size_pct = kNotANumber;
  settings.subtitle_style.shadow = Shadow{kNotANumber, kNotANumber, kNotANumber, {0, 0, 0, 204}};
  settings.panel_pos_help = PanelPosition{kNotANumber, kNotANumber};
  SettingsWindowState state = open_settings_state(settings, default_keymap(), 60);
  // Several frames, because a false difference could also show up after the first one.
  for (int frame = 0; frame < 3; ++frame) {
    live_apply(state, false);
    EXPECT_FALSE(state.pending_settings) << "frame " << frame;
    EXPECT_FALSE(state.pending_keymap);
  }
  // A NaN reaching a field is sanitised once, and then the record stays put.
  state.form.start_speed = 5.0f;
  state.form.mark(FormField::StartSpeed);
  live_apply(state, false);
  ASSERT_TRUE(state.pending_settings);
  state.pending_settings.reset();
  // No new mark is needed, as StartSpeed stays marked from the edit above.
  state.form.start_speed = kNotANumber;
  live_apply(state, false);
  ASSERT_TRUE(state.pending_settings);
  EXPECT_EQ(state.pending_settings->start_speed, 2.0f);
  state.pending_settings.reset();
  // The form still holds the NaN, which sanitises to the same 2.0 that was just published, so
  // there is nothing new to hand over.
  live_apply(state, false);
  EXPECT_FALSE(state.pending_settings);
}

// Both stored values are ones the form shows differently, 300 tokens as the 256 preset and a cap
// of 200 as 60, so writing back the whole form would change them.
TEST(LiveApply, AnEditPublishesItselfAndNothingElseThatTheFormCannotShow) {
  Settings settings;
  settings.describe_max_tokens = 300;
  settings.max_advance_rate = 200;
  SettingsWindowState state = open_settings_state(settings, default_keymap(), 60);
  state.form.recursive = false;
  state.form.mark(FormField::Recursive);
  live_apply(state, false);
  ASSERT_TRUE(state.pending_settings);
  EXPECT_FALSE(state.pending_settings->recursive);
  EXPECT_EQ(state.pending_settings->describe_max_tokens, 300u);
  EXPECT_EQ(state.pending_settings->max_advance_rate, 200u);
  EXPECT_TRUE(state.pending_settled);
  EXPECT_FALSE(state.pending_keymap) << "only the Settings changed";
}

// The second argument of live_apply tells whether a control is still being held. While it is true
// a change is handed over with pending_settled false; letting go hands over the same value once
// more, now settled.
TEST(LiveApply, ADraggedValueAppliesAtOnceAndIsWrittenWhenItSettles) {
  SettingsWindowState state = open_settings_state(Settings{}, default_keymap(), 60);
  for (float speed : {3.0f, 4.0f}) {  // two frames of a drag
    state.form.start_speed = speed;
    state.form.mark(FormField::StartSpeed);
    live_apply(state, true);
    ASSERT_TRUE(state.pending_settings);
    EXPECT_EQ(state.pending_settings->start_speed, speed);
    EXPECT_FALSE(state.pending_settled) << "applied, not written yet";
    state.pending_settings.reset();  // the shell took it
  }
  live_apply(state, true);  // held still on the same value
  EXPECT_FALSE(state.pending_settings);
  // The value has not changed since the last hand-over, yet it is published again, because so far
  // it was only applied and not written.
  live_apply(state, false);  // let go
  ASSERT_TRUE(state.pending_settings);
  EXPECT_EQ(state.pending_settings->start_speed, 4.0f);
  EXPECT_TRUE(state.pending_settled);
  state.pending_settings.reset();
  live_apply(state, false);
  EXPECT_FALSE(state.pending_settings);

  // Closed while still dragging: the last value is handed over to be written.
  state.form.start_speed = 5.0f;
  live_apply(state, true);
  // Emptied as if the shell had taken it, so what is checked below can only come from
  // settle_on_close.
  state.pending_settings.reset();
  settle_on_close(state);
  ASSERT_TRUE(state.pending_settings);
  EXPECT_EQ(state.pending_settings->start_speed, 5.0f);
  EXPECT_TRUE(state.pending_settled);
}

TEST(LiveApply, AShortcutEditPublishesOnlyTheKeymap) {
  SettingsWindowState state = open_settings_state(Settings{}, default_keymap(), 60);
  state.keys.keymap.remove_binding(Action::Copy, 0);
  // Set by hand because the binding is removed directly on the keymap; in the capture tests below,
  // capture_key sets this flag.
  state.keys.keymap_edited = true;
  live_apply(state, false);
  EXPECT_FALSE(state.pending_settings);
  ASSERT_TRUE(state.pending_keymap);
  EXPECT_TRUE(state.pending_keymap->bindings(Action::Copy).empty());
  // live_apply clears the flag with the hand-over, so one edit is published once.
  EXPECT_FALSE(state.keys.keymap_edited);
}

// Counts on the letters following each other in KeyCode: two after A is C.
constexpr KeyCode kKeyC = KeyCode(std::uint8_t(KeyCode::A) + 2);

KeyChord chord(KeyCode key, bool ctrl = false, bool shift = false) {
  return KeyChord{.ctrl = ctrl, .shift = shift, .key = key};
}

// Captures three chords in a row on one KeymapEditing, so each step starts from the keymap the one
// before left behind.
TEST(KeyCapture, ModifiersWaitEscCancelsAndATakenChordIsReported) {
  KeymapEditing keys;
  keys.keymap = default_keymap();
  keys.capture_action = std::uint8_t(Action::Info);
  keys.capture_slot = 1;
  // The third argument says that the pressed key is itself a modifier, so the capture goes on
  // waiting whatever key code comes with it.
  capture_key(keys, kKeyC, true, {.ctrl = true});  // Ctrl pressed alone
  EXPECT_TRUE(keys.capturing());
  capture_key(keys, std::nullopt, false, {.ctrl = true});  // a key without a key code
  EXPECT_TRUE(keys.capturing());
  capture_key(keys, kKeyC, false, {.ctrl = true});
  EXPECT_FALSE(keys.capturing());
  EXPECT_TRUE(keys.keymap_edited);
  EXPECT_EQ(keys.keymap.action_for_chord(chord(kKeyC, true)), Action::Info);
  // The literal is split after \x9C on purpose: a hex escape takes in every hex digit that
  // follows, and the C of "Copy" is one.
  EXPECT_EQ(keys.shortcut_notice,
            "Moved Ctrl+C from \xE2\x80\x9C"
            "Copy image\xE2\x80\x9D");

  // A chord the action already holds moves within it, without a notice.
  keys.keymap_edited = false;
  keys.capture_action = std::uint8_t(Action::Info);
  // Ctrl+C sits in this action's second slot from the capture above; capturing it for slot 0 has
  // to bring it to the front.
  keys.capture_slot = 0;
  capture_key(keys, kKeyC, false, {.ctrl = true});
  // The notice of the earlier move has to be gone as well, not just left without a new one.
  EXPECT_FALSE(keys.shortcut_notice);
  EXPECT_EQ(keys.keymap.bindings(Action::Info).front(), chord(kKeyC, true));

  // An action without a row loses its chord the same way.
  keys.capture_action = std::uint8_t(Action::Next);
  capture_key(keys, kKeyC, false, {.ctrl = true, .shift = true});
  EXPECT_EQ(keys.shortcut_notice,
            "Moved Ctrl+Shift+C from \xE2\x80\x9C"
            "Copy file path\xE2\x80\x9D");
}

// Ctrl is held along with Esc to show that Esc cancels with a modifier too, not only when pressed
// alone.
TEST(KeyCapture, EscCannotBeBound) {
  KeymapEditing keys;
  keys.keymap = default_keymap();
  const Keymap before = keys.keymap;
  keys.capture_action = std::uint8_t(Action::Next);
  keys.capture_slot = 0;
  capture_key(keys, KeyCode::Esc, false, {.ctrl = true});
  EXPECT_FALSE(keys.capturing());
  EXPECT_EQ(keys.capture_slot, 0u);
  EXPECT_FALSE(keys.keymap_edited);
  EXPECT_TRUE(keys.keymap == before);
  capture_key(keys, KeyCode::A, false, {});  // no capture running: nothing happens
  EXPECT_TRUE(keys.keymap == before);
}

TEST(SettingsTexts, SliderValuesAndSubtitleLabels) {
  // slider_format returns a printf format, so the value goes through snprintf here to compare the
  // text a user would read. It is passed as a double, which the format has to expect.
  const auto shown = [](double value, const SliderSpec& spec) {
    char text[64];
    std::snprintf(text, sizeof text, slider_format(spec).c_str(), value);
    return std::string(text);
  };
  // A percent sign is special in a printf format, so this suffix checks that it comes out as a
  // single "%".
  EXPECT_EQ(shown(4.0, {.min = 1, .max = 17, .step = 0.1, .decimals = 1, .suffix = "%"}), "4.0%");
  EXPECT_EQ(shown(1.2, {.min = 0.8, .max = 2, .step = 0.05, .decimals = 2, .suffix = "x"}),
            "1.20x");
  EXPECT_EQ(shown(2.0, {.min = 0, .max = 4, .step = 0.25, .decimals = 2, .suffix = " px"}),
            "2.00 px");
  EXPECT_EQ(shown(250, {.min = 0, .max = 1000, .decimals = 0, .suffix = " ms"}), "250 ms");

  // Percent and alpha byte convert both ways without drift at this value: 204 / 255 is exactly
  // 0.8, and 80 % of 255 is 204.
  EXPECT_EQ(alpha_percent(204), 80);
  EXPECT_EQ(percent_alpha(80), 204);
  EXPECT_EQ(percent_alpha(0), 0);
  EXPECT_EQ(percent_alpha(100), 255);
  // Zero has a text of its own; positive offsets lie inside the picture and negative ones below
  // it.
  EXPECT_STREQ(vertical_offset_hint(0.0f), "On the picture's bottom edge");
  EXPECT_STREQ(vertical_offset_hint(0.01f), "Inside the picture, above its bottom edge");
  EXPECT_STREQ(vertical_offset_hint(-0.01f), "Below the picture, in the letterbox bar");
  EXPECT_EQ(font_combo_text(std::nullopt), "System");
  EXPECT_EQ(font_combo_text(std::string("  ")), "System");
  EXPECT_EQ(font_combo_text(std::string("\u00a0\u3000")), "System") << "Unicode white space";
  // White space only decides whether the name counts as blank. A name with other characters keeps
  // its leading no-break space.
  EXPECT_EQ(font_combo_text(std::string("\u00a0Fira Sans")), "\u00a0Fira Sans")
      << "shown as stored";
  EXPECT_EQ(font_combo_text(std::string("Fira Sans")), "Fira Sans");
}

}  // namespace
}  // namespace rk::app
