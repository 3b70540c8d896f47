// The dialogs of the real lumora executable on a display server of its own: the password of an
// encrypted zip asked for, refused and asked again, then accepted; the settings window, whose
// edits show in the main window at once and whose rebound shortcut works at once; the keyboard
// typing into the main window again once a dialog window closes over it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

class DialogsViewerTest : public ViewerWindowFixture {
 protected:
  DialogsViewerTest() : ViewerWindowFixture("rk-dialogs") {}

  // The window's capture once `test` holds for it; saved beside the test's files either way.
  std::optional<platform::WindowCapture> capture_when(
      Viewer& viewer, const std::string& title, const std::string& shot,
      const std::function<bool(const platform::WindowCapture&)>& test) {
    return capture_window_when(viewer, title, work_ / (shot + ".png"), test);
  }
};

// Pixels of the error line's red (#DC5A5A) above the button row (whose Unlock is orange).
int red_pixels(const platform::WindowCapture& capture) {
  int count = 0;
  for (int y = 0; y < capture.height - 70; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      const std::uint8_t* p = &capture.rgba[std::size_t(y * capture.width + x) * 4];
      if (p[0] > 190 && p[0] < 235 && p[1] > 70 && p[1] < 110 && p[2] > 70 && p[2] < 110) ++count;
    }
  }
  return count;
}

TEST_F(DialogsViewerTest, AWrongPasswordIsAskedAgainAndTheRightOneOpensTheArchive) {
  make_picture(work_ / "pics" / "inside.png", 320, 240, {"#3050d0"});
  ASSERT_TRUE(run_quietly("cd " + quote((work_ / "pics").string()) +
                          " && zip -q -P secret ../locked.zip inside.png"));
  Viewer viewer(display_.name(), work_, {"locked.zip"});
  ASSERT_TRUE(viewer.wait_until([&] {
    return viewer.window_titled("Password Required").has_value();
  })) << viewer.err();
  // Drawn once its button row shows the accent.
  const auto first = capture_when(viewer, "Password Required", "password-asked", [](const auto& c) {
    const std::uint8_t* p = &c.rgba[std::size_t((c.height - 32) * c.width + 330) * 4];
    return c.width == 500 && p[0] > 200 && p[2] < 80;
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->height, 250);
  EXPECT_EQ(red_pixels(*first), 0);

  viewer.press_in("Password Required", "w r o n g Return");
  // Asked again in the same window, with the error line.
  EXPECT_TRUE(capture_when(viewer, "Password Required", "password-wrong", [](const auto& c) {
    return red_pixels(c) > 40;
  })) << viewer.err();

  // The first key typed after the re-prompt is kept: the right password opens the archive.
  viewer.press_in("Password Required", "s e c r e t Return");
  ASSERT_TRUE(viewer.wait_for_title("inside.png (1/1)")) << "title: \"" << viewer.title() << "\"\n"
                                                         << viewer.err();
  EXPECT_TRUE(
      viewer.wait_until([&] { return !viewer.window_titled("Password Required").has_value(); }));
  EXPECT_FALSE(viewer.window_titled("Opening Archive"));
}

// The pixel at (x, y) of a capture.
std::array<std::uint8_t, 3> pixel(const platform::WindowCapture& c, int x, int y) {
  const std::uint8_t* p = &c.rgba[std::size_t(y * c.width + x) * 4];
  return {p[0], p[1], p[2]};
}
bool is_accent(const std::array<std::uint8_t, 3>& p) {
  return p[0] > 200 && p[1] < 120 && p[2] < 80;
}

// Where the settings window's controls are, in its 560 x 660 window at 1 pixel per point.
constexpr std::pair<int, int> kAppearanceTab{200, 36};
constexpr std::pair<int, int> kShortcutsTab{510, 36};
// Done: on the button's fill left of its label (a sample on the label's glyphs is never accent).
constexpr std::pair<int, int> kDone{470, 629};
// After three wheel steps down the Appearance page: the "Show toolbar" switch.
constexpr std::pair<int, int> kShowToolbarSwitch{486, 401};
// At the top of the Shortcuts page: the empty second slot of "Next image".
constexpr std::pair<int, int> kNextImageSlot{353, 165};

TEST_F(DialogsViewerTest, SettingsEditsShowInTheMainWindowAtOnceAndARebindWorksAtOnce) {
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
  make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0"});
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  const std::array<std::uint8_t, 3> red = {0xd0, 0x40, 0x40};
  // The toolbar band (under the menu bar) over the picture's top, clear of where the dialog
  // will stand.
  const auto top_is_red = [&] {
    const auto c = viewer.capture();
    return c && pixel(*c, c->width / 2, kMenuBarInset + 12) == red;
  };
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto c = viewer.capture();
    return c && pixel(*c, c->width / 2, kToolbarInset + 16) == red;
  }));
  EXPECT_FALSE(top_is_red());

  const std::string title = "Lumora Viewer Settings";
  viewer.press("ctrl+comma");
  ASSERT_TRUE(capture_when(viewer, title, "settings-general", [&](const auto& c) {
    return c.width == 560 && c.height == 660 && is_accent(pixel(c, kDone.first, kDone.second));
  })) << viewer.err();
  // Each step waits for the window to show the last one: under load, clicks and wheel steps
  // sent at once would otherwise reach the window in one batch.
  const auto tab_selected = [&](std::pair<int, int> tab) {
    return [tab](const platform::WindowCapture& c) {
      return is_accent(pixel(c, tab.first, 50)) && is_accent(pixel(c, tab.first, 51));
    };
  };
  viewer.click_in(title, kAppearanceTab.first, kAppearanceTab.second);
  ASSERT_TRUE(capture_when(viewer, title, "settings-appearance-top", tab_selected(kAppearanceTab)));
  const auto w = viewer.window_titled(title);
  ASSERT_TRUE(w);
  ASSERT_TRUE(run_quietly("DISPLAY=" + display_.name() + " xdotool mousemove --window " +
                          std::to_string(w->id) + " --sync 280 400 click 5 click 5 click 5"));
  ASSERT_TRUE(capture_when(viewer, title, "settings-appearance", [&](const auto& c) {
    return is_accent(pixel(c, kShowToolbarSwitch.first, kShowToolbarSwitch.second));
  })) << "the Show toolbar switch is not where it should be, or not on";

  const auto clicked = Clock::now();
  viewer.click_in(title, kShowToolbarSwitch.first, kShowToolbarSwitch.second);
  ASSERT_TRUE(viewer.wait_until(top_is_red)) << "the toolbar band stayed";
  std::printf("[ figures  ] the toolbar went %.0f ms after the click\n",
              std::chrono::duration<double, std::milli>(Clock::now() - clicked).count());
  if (auto c = viewer.capture()) save_capture(*c, work_ / "main-without-toolbar.png");

  // Shortcuts: the empty slot of "Next image" takes N.
  viewer.click_in(title, kShortcutsTab.first, kShortcutsTab.second);
  ASSERT_TRUE(capture_when(viewer, title, "settings-shortcuts", tab_selected(kShortcutsTab)));
  ASSERT_TRUE(run_quietly("DISPLAY=" + display_.name() + " xdotool mousemove --window " +
                          std::to_string(w->id) +
                          " --sync 280 300 click 4 click 4 click 4 click 4 click 4 click 4"));
  // The row waiting for a key says so in the accent ("Press a key…" beside the slot; the notice
  // above the rows may move them down a little).
  const auto slot_outlined = [](const platform::WindowCapture& c) {
    int accent = 0;
    for (int y = kNextImageSlot.second - 20; y < kNextImageSlot.second + 45; ++y) {
      for (int x = 200; x < 420; ++x) accent += is_accent(pixel(c, x, y)) ? 1 : 0;
    }
    return accent >= 10;
  };
  ASSERT_TRUE(capture_when(viewer, title, "settings-shortcuts-top", [](const auto& c) {
    return !is_accent(pixel(c, kNextImageSlot.first, kNextImageSlot.second - 14)) &&
           pixel(c, 44, 119) != pixel(c, 44, 200);  // the page is at its top: the heading shows
  }));
  viewer.click_in(title, kNextImageSlot.first, kNextImageSlot.second);
  ASSERT_TRUE(capture_when(viewer, title, "settings-capturing", slot_outlined));
  viewer.press_in(title, "n");
  capture_when(viewer, title, "settings-bound", [](const auto&) { return true; });
  viewer.click_in(title, kDone.first, kDone.second);
  ASSERT_TRUE(viewer.wait_until([&] { return !viewer.window_titled(title).has_value(); }));

  viewer.press("n");
  EXPECT_TRUE(viewer.wait_for_title("b.png (2/2)")) << "title: \"" << viewer.title() << "\"";
  // The edit was written as it was made.
  auto toml = platform::read_file(work_ / "config" / "LumoraViewer" / "settings.toml");
  ASSERT_TRUE(toml);
  EXPECT_NE(std::string(toml->begin(), toml->end()).find("show_toolbar = false"),
            std::string::npos);
}

// Esc in the main window closes the open dialog instead of quitting, and an Esc right after it
// (within 300 ms) is ignored; the next one quits.
TEST_F(DialogsViewerTest, EscInTheMainWindowClosesTheDialogAndTheNextEscIsHeldBack) {
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
  Viewer viewer(display_.name(), work_, {"pics/a.png"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/1)")) << viewer.err();
  viewer.press("ctrl+comma");
  ASSERT_TRUE(viewer.wait_until([&] {
    return viewer.window_titled("Lumora Viewer Settings").has_value();
  })) << viewer.err();

  viewer.press("Escape Escape");  // 20 ms apart
  ASSERT_TRUE(viewer.wait_until(
      [&] { return !viewer.window_titled("Lumora Viewer Settings").has_value(); }));
  // Still running: the second Esc fell within the guard.
  EXPECT_FALSE(viewer.wait_for_exit(std::chrono::seconds(1)));
  ASSERT_FALSE(viewer.exit_code()) << viewer.err();
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// On a display without a window manager (as under Xvfb, or a kiosk) nobody hands the keyboard
// back when a window closes. Each dialog window, closed by a click or by Esc typed into it,
// gives the keyboard back to the main window: the keys typed next, to whichever window holds
// the focus as a keyboard's do, step the picture. Nothing sets the focus from outside.
TEST_F(DialogsViewerTest, TheMainWindowTakesTheKeysAgainOnceADialogWindowCloses) {
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
  make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0"});
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  ASSERT_TRUE(wait_for_toolbar(viewer));
  const auto main = viewer.window();
  ASSERT_TRUE(main);
  ASSERT_TRUE(viewer.wait_until([&] { return viewer.has_input_focus(main->id); }))
      << "the main window never had the keyboard";

  // Help, "About Lumora Viewer" in the main window's menu bar.
  constexpr std::pair<int, int> kHelpTitle{300, 12}, kAbout{300, 58};
  struct DialogCase {
    std::string title;
    std::function<void()> open;
    std::function<void()> close;
  };
  const std::string settings = "Lumora Viewer Settings";
  const DialogCase cases[] = {
      {settings, [&] { viewer.type("ctrl+comma"); },
       [&] {
         // Done once it is drawn: its fill shows the accent.
         ASSERT_TRUE(capture_when(viewer, settings, "settings-open", [](const auto& c) {
           return is_accent(pixel(c, kDone.first, kDone.second));
         }));
         viewer.click_in(settings, kDone.first, kDone.second);
       }},
      {"Ask About Image", [&] { viewer.type("shift+d"); }, [&] { viewer.type("Escape"); }},
      {"Confirm Delete", [&] { viewer.type("shift+Delete"); }, [&] { viewer.type("Escape"); }},
      {"About Lumora Viewer",
       [&] {
         viewer.click(kHelpTitle.first, kHelpTitle.second);
         viewer.click(kAbout.first, kAbout.second);
       },
       [&] { viewer.type("Escape"); }},
  };
  for (const DialogCase& dialog : cases) {
    SCOPED_TRACE(dialog.title);
    const std::string before = viewer.title();
    dialog.open();
    std::optional<platform::DisplayWindow> shown;
    ASSERT_TRUE(viewer.wait_until([&] {
      return (shown = viewer.window_titled(dialog.title)).has_value();
    })) << viewer.err();
    // Shown with the keyboard, as every window of ours is: Esc typed now goes to it.
    ASSERT_TRUE(viewer.wait_until([&] { return viewer.has_input_focus(shown->id); }));
    dialog.close();
    ASSERT_TRUE(viewer.wait_until([&] { return !viewer.window_titled(dialog.title).has_value(); }));
    EXPECT_TRUE(viewer.wait_until([&] { return viewer.has_input_focus(main->id); },
                                  std::chrono::seconds(30)))
        << "no window holds the keyboard once the dialog closed\n"
        << viewer.diagnosis();
    viewer.type("space");
    EXPECT_TRUE(
        viewer.wait_until([&] { return viewer.title() != before; }, std::chrono::seconds(30)))
        << "Space typed after the dialog closed did nothing; title " << viewer.title();
    if (!viewer.has_input_focus(main->id)) {
      // The next case starts from a main window with the keyboard all the same.
      ASSERT_TRUE(run_quietly("DISPLAY=" + display_.name() + " xdotool windowfocus --sync " +
                              std::to_string(main->id)));
    }
  }
  // None of them deleted the file the Confirm Delete dialog asked about.
  EXPECT_TRUE(fs::exists(work_ / "pics" / "a.png"));
  EXPECT_TRUE(fs::exists(work_ / "pics" / "b.png"));
}

}  // namespace
}  // namespace rk::app::testing
