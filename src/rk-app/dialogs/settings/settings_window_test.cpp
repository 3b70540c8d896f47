// The settings window as a real window under the display server: each page captured at 1 and 2
// pixels per point and compared with its picture, the subtitle preview drawn by the subtitle
// rasteriser, the pointer hovering only what lies under it, a click that edits the form and is
// published the same frame, and a shortcut captured from keys that xdotool types into the window.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "rk-app/dialogs/dialog_frame.h"
#include "rk-app/dialogs/dialog_window.h"
#include "rk-app/dialogs/window_test_support.h"
#include "rk-platform/gl_context_scope.h"
#include "rk-platform/gl_window.h"
#include "rk-ui/palette.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app {
namespace {

using test::kPatience;
using test::run_quietly;
using test::x11_id;
using Clock = std::chrono::steady_clock;

rk::hud::SubtitleRasterizer& pinned_rasterizer() {
  static rk::hud::SubtitleRasterizer rasterizer = [] {
    const std::filesystem::path files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return rk::hud::SubtitleRasterizer::with_font_files(files);
  }();
  return rasterizer;
}

// The few keys this test types, as the shell's key table names them.
std::optional<KeyCode> test_key(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
    return KeyCode(std::uint8_t(KeyCode::A) + (code - SDL_SCANCODE_A));
  if (code == SDL_SCANCODE_ESCAPE) return KeyCode::Esc;
  return std::nullopt;
}
bool is_modifier(SDL_Scancode code) {
  return code == SDL_SCANCODE_LCTRL || code == SDL_SCANCODE_RCTRL || code == SDL_SCANCODE_LSHIFT ||
         code == SDL_SCANCODE_RSHIFT || code == SDL_SCANCODE_LALT || code == SDL_SCANCODE_RALT ||
         code == SDL_SCANCODE_LGUI || code == SDL_SCANCODE_RGUI;
}

struct SettingsWindowFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
    park_pointer();
  }
  // The pointer away from every window, so no control shows hovered in a picture.
  static void park_pointer() { run_quietly("xdotool mousemove 1919 1079"); }
  Settings settings;
  Keymap keymap = default_keymap();

  std::unique_ptr<DialogWindow> open(float scale) {
    settings.appearance_mode = AppearanceMode::Dark;
    auto dialog = open_dialog_window({.kind = DialogKind::Settings,
                                      .refresh_rate = 60,
                                      .settings = &settings,
                                      .keymap = &keymap,
                                      .main_window = std::nullopt,
                                      .fonts = rk::ui::test::pinned_fonts(),
                                      .gui_scale = scale});
    EXPECT_TRUE(dialog) << (dialog ? "" : dialog.error());
    if (!dialog) return nullptr;
    (*dialog)->window->set_outer_position(0, 0);
    return std::move(*dialog);
  }

  // Runs the window as the shell does: its events to the key capture or its GUI, a frame on
  // every redraw, until `done` holds.
  bool drive(DialogWindow& dialog, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      SDL_Event e;
      bool input = false;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          const auto [w, h] = dialog.window->drawable_size();
          resize_dialog_surface(dialog, std::uint32_t(w), std::uint32_t(h));
        }
        if (e.type == SDL_KEYDOWN && dialog.settings.keys.capturing()) {
          // The modifiers held with this key, not those held now.
          const std::uint16_t mods = e.key.keysym.mod;
          capture_key(dialog.settings.keys, test_key(e.key.keysym.scancode),
                      is_modifier(e.key.keysym.scancode),
                      {.ctrl = (mods & KMOD_CTRL) != 0,
                       .shift = (mods & KMOD_SHIFT) != 0,
                       .alt = (mods & KMOD_ALT) != 0,
                       .logo = (mods & KMOD_GUI) != 0});
          input = true;
          continue;
        }
        input |= dialog.gui_input->process_event(e);
      }
      const auto now = Clock::now();
      if (input || dialog.state.redraw_requested ||
          (dialog.state.redraw_at && *dialog.state.redraw_at <= now)) {
        run_dialog_frame(dialog, now, &pinned_rasterizer());
      }
      if (done()) return true;
      SDL_WaitEventTimeout(nullptr, 10);
    }
    return false;
  }

  // The window's picture once a few frames of the current page are up.
  rk::ui::test::Picture shown(DialogWindow& dialog) {
    rk::ui::test::Picture picture;
    int frames = 0;
    drive(dialog, [&] {
      dialog.state.redraw_requested = true;
      if (++frames < 6) return false;
      const auto [w, h] = dialog.window->drawable_size();
      auto captured = dialog.window->capture();
      if (!captured || captured->width != w || captured->height != h) return false;
      picture = {std::uint32_t(captured->width), std::uint32_t(captured->height),
                 std::move(captured->rgba)};
      return true;
    });
    return picture;
  }

  // The AI page after its endpoint test, answered with `models`, has ended.
  bool test_endpoint(DialogWindow& dialog, std::vector<std::string> models) {
    dialog.settings.page = SettingsPage::AI;
    dialog.settings.endpoint_test = EndpointTestState(
        [models](const std::string&, const std::atomic<bool>&)
            -> std::expected<std::vector<std::string>, DescribeError> { return models; });
    dialog.settings.endpoint_test.start(dialog.settings.form.describe_endpoint);
    return drive(dialog, [&] {
      return dialog.settings.endpoint_test.status().kind == EndpointTestStatus::Kind::Done;
    });
  }

  // The window's picture against its golden one. The pointer is parked first: other tests on
  // the same display server move it, and one left over the dialog shows a control hovered.
  void look(DialogWindow& dialog, const std::string& name) {
    park_pointer();
    const auto golden = std::filesystem::path(RK_SOURCE_ROOT) /
                        "src/rk-app/dialogs/settings/testdata" / (name + ".png");
    const auto actual = std::filesystem::path(RK_DIALOGS_ACTUAL_DIR) / (name + ".png");
    rk::ui::test::expect_like_golden(shown(dialog), golden, actual);
  }
};

TEST_F(SettingsWindowFixture, EveryPageAtOneAndTwoPixelsPerPoint) {
  settings.subtitle_style.shadow = Shadow{};
  struct Shot {
    SettingsPage page;
    const char* name;
  };
  const Shot shots[] = {{SettingsPage::General, "general"},
                        {SettingsPage::Appearance, "appearance"},
                        {SettingsPage::Subtitles, "subtitles"},
                        {SettingsPage::AI, "ai"},
                        {SettingsPage::Shortcuts, "shortcuts"}};
  for (const float scale : {1.0f, 2.0f}) {
    auto dialog = open(scale);
    ASSERT_TRUE(dialog);
    // The subtitle preview keeps within what the window's own device takes.
    EXPECT_EQ(dialog->services.max_texture_side, dialog->device->limits().max_texture_dimension_2d);
    if (scale == 2.0f) {
      // Twice the size would not fit the display server's screen: a shorter window.
      dialog->window->request_inner_size(1120, 1000);
      drive(*dialog, [&] { return dialog->surface_config.height == 1000; });
    }
    for (const Shot& shot : shots) {
      dialog->settings.page = shot.page;
      look(*dialog, std::string("settings_") + shot.name + (scale == 1.0f ? "_1x" : "_2x"));
    }
    EXPECT_FALSE(dialog->settings.pending_settings) << "looking edits nothing";
    drop_dialog_window(std::move(dialog));
  }
}

// The GUI's pointer is where the dialog's own events put it: over another window stacked above
// the dialog it hovers nothing, even while the dialog has the keyboard focus, and once over the
// dialog it is where it was moved to. (The toolkit's backend took SDL's last look at the
// desktop's pointer, stale after a warp: a control under a covering window showed hovered, and
// golden pictures taken while other tests moved the pointer once differed.)
TEST_F(SettingsWindowFixture, APointerOverAWindowAboveTheDialogHoversNothing) {
  auto dialog = open(1.0f);
  ASSERT_TRUE(dialog);
  dialog->settings.page = SettingsPage::Shortcuts;
  shown(*dialog);
  auto cover = rk::platform::GlWindow::create(
      {.title = "Cover", .width = 600, .height = 700, .position = std::pair(0, 0)});
  ASSERT_TRUE(cover) << cover.error();
  const std::string id = x11_id("Lumora Viewer Settings");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(run_quietly("xdotool windowfocus --sync " + id));
  // Where "Shift+NumpadEnter" of "Previous random image" stands, under the cover. (The display
  // server shows the cover there, so the dialog's GUI is asked what it hovers.)
  ASSERT_TRUE(run_quietly("xdotool mousemove 330 266"));
  int frames = 0;
  drive(*dialog, [&] {
    dialog->state.redraw_requested = true;
    return ++frames == 6;
  });
  const ImGuiContext& gui = *dialog->gui->imgui();
  EXPECT_FALSE(ImGui::IsMousePosValid(&gui.IO.MousePos));
  EXPECT_EQ(gui.HoveredId, 0u);

  // Once the cover goes, the pointer is over the dialog: the control shows hovered.
  cover->hide();
  ASSERT_TRUE(run_quietly("xdotool mousemove 331 266"));
  frames = 0;
  drive(*dialog, [&] {
    dialog->state.redraw_requested = true;
    return ++frames == 6;
  });
  EXPECT_NE(gui.HoveredId, 0u);
}

TEST_F(SettingsWindowFixture, AClickOnASwitchIsPublishedInTheFrameItHappens) {
  auto dialog = open(1.0f);
  ASSERT_TRUE(dialog);
  dialog->settings.page = SettingsPage::Subtitles;
  const rk::ui::test::Picture picture = shown(*dialog);
  // "Always show forced subtitles" is on: its track is the accent-coloured shape near the
  // card's right edge, above the button row (whose Done button is accent-filled too).
  const rk::ui::Colour accent = rk::ui::palette(true).accent;
  int found = 0, sum_x = 0, sum_y = 0;
  for (std::uint32_t y = 0; y + 80 < picture.height; ++y) {
    for (std::uint32_t x = 440; x < 520 && x < picture.width; ++x) {
      const std::uint8_t* p = &picture.rgba[(y * picture.width + x) * 4];
      if (std::abs(p[0] - accent.r) < 8 && std::abs(p[1] - accent.g) < 8 &&
          std::abs(p[2] - accent.b) < 8) {
        ++found;
        sum_x += int(x);
        sum_y += int(y);
      }
    }
  }
  ASSERT_GT(found, 100) << "the switch is on screen";
  const std::string id = x11_id("Lumora Viewer Settings");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(dialog->settings.form.forced_subtitles);
  run_quietly("xdotool windowactivate --sync " + id);
  run_quietly("xdotool mousemove --window " + id + " " + std::to_string(sum_x / found) + " " +
              std::to_string(sum_y / found));
  shown(*dialog);  // a few frames with the pointer over the switch
  run_quietly("xdotool mousedown 1");
  shown(*dialog);
  EXPECT_FALSE(dialog->settings.pending_settings) << "a switch flips on release";
  run_quietly("xdotool mouseup 1");
  ASSERT_TRUE(drive(*dialog, [&] { return dialog->settings.pending_settings.has_value(); }));
  EXPECT_FALSE(dialog->settings.pending_settings->forced_subtitles);
  EXPECT_TRUE(dialog->settings.pending_settled);
  EXPECT_FALSE(dialog->settings.pending_keymap);
}

// The endpoint test's outcome on the AI page, from a server that lists a text model and a
// vision model: the status line in the accent, the vision model first in the Model menu.
TEST_F(SettingsWindowFixture, TheEndpointTestShowsItsOutcome) {
  auto dialog = open(1.0f);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(test_endpoint(*dialog, {"mistral-7b", "llava-1.6"}));
  EXPECT_EQ(dialog->settings.endpoint_test.status().text,
            "Reachable \u00b7 2 models \u00b7 vision model present");
  EXPECT_EQ(dialog->settings.endpoint_test.models(),
            (std::vector<std::string>{"llava-1.6", "mistral-7b"}));
  look(*dialog, "settings_ai_tested_1x");
  EXPECT_FALSE(dialog->settings.pending_settings) << "a test edits nothing";
}

// The Model menu opened by a click on its arrow: the vision model's mark (U+25C6, which the
// atlas bakes once the menu brings it) and a model named in Chinese are drawn as glyphs, no
// replacement character.
TEST_F(SettingsWindowFixture, TheModelMenuDrawsTheVisionMarkAndANameInItsOwnScript) {
  auto dialog = open(1.0f);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(test_endpoint(*dialog, {"Qwen2.5-VL-7B", "\u901A\u4E49\u5343\u95EE-7B"}));
  shown(*dialog);
  // The menu's arrow, right of the Model field.
  run_quietly("xdotool mousemove --sync 490 296 click 1");
  ASSERT_TRUE(drive(*dialog, [&] { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup); }));
  look(*dialog, "settings_ai_model_menu_1x");
}

TEST_F(SettingsWindowFixture, AShortcutIsCapturedFromTheKeysPressedInTheWindow) {
  auto dialog = open(1.0f);
  ASSERT_TRUE(dialog);
  dialog->settings.page = SettingsPage::Shortcuts;
  // The slot waits as after a click on "Add" of "Show image info" (the shell does the rest).
  dialog->settings.keys.capture_action = std::uint8_t(Action::Info);
  dialog->settings.keys.capture_slot = 1;
  shown(*dialog);
  const std::string id = x11_id("Lumora Viewer Settings");
  ASSERT_FALSE(id.empty());
  run_quietly("xdotool windowactivate --sync " + id);
  run_quietly("xdotool key --window " + id + " ctrl+c");
  ASSERT_TRUE(drive(*dialog, [&] { return dialog->settings.pending_keymap.has_value(); }));
  EXPECT_EQ(dialog->settings.pending_keymap->action_for_chord(
                {.ctrl = true, .key = KeyCode(std::uint8_t(KeyCode::A) + 2)}),
            Action::Info);
  EXPECT_EQ(dialog->settings.keys.shortcut_notice,
            "Moved Ctrl+C from \xE2\x80\x9C"
            "Copy image\xE2\x80\x9D");
  look(*dialog, "settings_shortcuts_moved_1x");
}

}  // namespace
}  // namespace rk::app
