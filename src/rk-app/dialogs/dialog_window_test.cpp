// The dialogs as real windows under the display server: each opens as its own window with its
// title and size, centred over a main window, draws itself onto its own surface (captured and
// compared with its picture), and answers keys that xdotool types into it.
#include "rk-app/dialogs/dialog_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "rk-app/dialogs/dialog_frame.h"
#include "rk-app/dialogs/dialog_kinds.h"
#include "rk-app/dialogs/window_test_support.h"
#include "rk-platform/gl_context_scope.h"
#include "rk-platform/gpu_offscreen_surface.h"
#include "rk-ui/palette.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app {
namespace {

using test::kPatience;
using test::run_quietly;
using test::x11_id;
using Clock = std::chrono::steady_clock;

// The reference pictures live in the source tree, while the pictures drawn by a run go to a
// separate directory, so a run does not mix the two.
std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(RK_SOURCE_ROOT) / "src/rk-app/dialogs/testdata" / (name + ".png");
}
std::filesystem::path actual_path(const std::string& name) {
  return std::filesystem::path(RK_DIALOGS_ACTUAL_DIR) / (name + ".png");
}

void expect_like_golden(const rk::ui::test::Picture& actual, const std::string& name) {
  rk::ui::test::expect_like_golden(actual, golden_path(name), actual_path(name));
}

// Reads one pixel from rows stored top to bottom without padding, four bytes each, and drops the
// alpha. In a capture 450 wide, (2, 170) starts at byte (170 * 450 + 2) * 4 = 306008. The caller
// must keep x and y inside the picture.
rk::ui::Colour pixel(const rk::platform::WindowCapture& c, int x, int y) {
  const std::uint8_t* p = &c.rgba[std::size_t(y * c.width + x) * 4];
  return rk::ui::Colour::rgb(p[0], p[1], p[2]);
}

// A main window at (100, 100), 1280 x 800, on the display server's first monitor.
struct MainWindow {
  rk::platform::GlWindow window = *rk::platform::GlWindow::create(
      {.title = "dialog-test-main", .width = 1280, .height = 800, .position = std::pair{100, 100}});

  // Gathers what centring a dialog needs: the outer position and size, the scale factor and the
  // bounds of the first monitor.
  MainWindowGeometry geometry() const {
    const auto [x, y] = *window.outer_position();
    const auto [w, h] = window.outer_size();
    MainWindowGeometry g{double(x), double(y), double(w), double(h), window.scale_factor()};
    SDL_Rect bounds;
    // SDL returns 0 on success. On failure the monitor fields keep their defaults and the window's
    // own geometry is still returned.
    if (SDL_GetDisplayBounds(0, &bounds) == 0) {
      g.monitor_x = bounds.x;
      g.monitor_y = bounds.y;
      g.monitor_size = std::pair{double(bounds.w), double(bounds.h)};
    }
    return g;
  }
};

struct Fixture : ::testing::Test {
  void SetUp() override {
    // A fatal assertion in SetUp keeps the test body from running, so a missing display gives this
    // one message instead of a failure from each window call.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  }
  // Held by the fixture because the request carries only pointers to them, which must stay valid
  // throughout the opening call.
  Settings settings;
  Keymap keymap;

  // Opens a dialog with what could vary between machines held fixed: the dark appearance and
  // pinned fonts, so that pictures can be compared. A failure is recorded here and gives null, so
  // each test asserts the pointer before using it.
  std::unique_ptr<DialogWindow> open(DialogKind kind, std::string text,
                                     std::optional<MainWindowGeometry> main = std::nullopt,
                                     std::optional<std::string> error_line = std::nullopt) {
    settings.appearance_mode = AppearanceMode::Dark;
    auto dialog = open_dialog_window({.kind = kind,
                                      .text = std::move(text),
                                      .error_line = std::move(error_line),
                                      .settings = &settings,
                                      .keymap = &keymap,
                                      .main_window = main,
                                      .fonts = rk::ui::test::pinned_fonts()});
    EXPECT_TRUE(dialog) << (dialog ? "" : dialog.error());
    return dialog ? std::move(*dialog) : nullptr;
  }

  // Runs the dialog as the shell would: its window's events to its GUI, a frame on every
  // redraw, until `done` holds or the patience runs out.
  bool drive(DialogWindow& dialog, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      SDL_Event e;
      // Set when any event of this round was taken by the GUI. The |= still calls process_event
      // for later events once it is true, so none is skipped.
      bool input = false;
      while (SDL_PollEvent(&e)) input |= dialog.gui_input->process_event(e);
      const auto now = Clock::now();
      // A frame is due for one of three reasons: input arrived, a redraw was requested, or the
      // time set for a later redraw has come.
      if (input || dialog.state.redraw_requested ||
          (dialog.state.redraw_at && *dialog.state.redraw_at <= now)) {
        run_dialog_frame(dialog, now);
      }
      // Checked after the events and the frame of this round, so the condition sees their effect.
      if (done()) return true;
      // Waits at most 10 ms and wakes early for an event. The null pointer leaves that event in
      // the queue for SDL_PollEvent in the next round.
      SDL_WaitEventTimeout(nullptr, 10);
    }
    return false;
  }

  // What the server shows of the dialog once a frame of it is up.
  rk::platform::WindowCapture shown(DialogWindow& dialog) {
    rk::platform::WindowCapture capture;
    const auto [w, h] = dialog.window->drawable_size();
    // The result of drive is ignored: when the patience runs out, the last capture taken is
    // returned as it is, and the caller's comparison decides.
    drive(dialog, [&] {
      auto captured = dialog.window->capture();
      // A failed capture, or one whose width is not the window's yet, counts as not ready and is
      // tried again.
      if (!captured || captured->width != w) return false;
      capture = std::move(*captured);
      // The frame is up when the bottom-left corner shows the panel fill, not black.
      return pixel(capture, 2, h - 2) != rk::ui::Colour::rgb(0, 0, 0);
    });
    return capture;
  }

  // Waits for the dialog to be on screen and compares what the server shows, not what the renderer
  // believes it drew, with the named reference picture.
  void look(DialogWindow& dialog, const std::string& name) {
    const rk::platform::WindowCapture capture = shown(dialog);
    expect_like_golden({std::uint32_t(capture.width), std::uint32_t(capture.height), capture.rgba},
                       name);
  }
};

// The main window's renderer draws with its context current and never makes it current again:
// a dialog that left its own current made every main-window frame fail.
TEST_F(Fixture, TheMainWindowsContextStaysCurrentAroundADialog) {
  MainWindow main;
  // Makes the main window's context current explicitly, so that there is a known context for each
  // dialog call below to restore.
  ASSERT_TRUE(main.window.make_current());
  const void* main_context = rk::platform::current_window_context();
  ASSERT_NE(main_context, nullptr);
  auto dialog = open(DialogKind::Message, "Something went wrong.", main.geometry());
  ASSERT_TRUE(dialog);
  // Checked after each call in turn, so a failure names the operation that left the wrong context
  // current: opening, drawing, resizing or releasing.
  EXPECT_EQ(rk::platform::current_window_context(), main_context);
  run_dialog_frame(*dialog, Clock::now());
  EXPECT_EQ(rk::platform::current_window_context(), main_context);
  resize_dialog_surface(*dialog, 600, 300);
  EXPECT_EQ(rk::platform::current_window_context(), main_context);
  drop_dialog_window(std::move(dialog));
  EXPECT_EQ(rk::platform::current_window_context(), main_context);
}

TEST_F(Fixture, ConfirmDeleteOpensCentredOverTheMainWindowAndReturnConfirms) {
  MainWindow main;
  auto dialog = open(DialogKind::ConfirmDelete,
                     "Permanently delete \xE2\x80\x98holiday.jpg\xE2\x80\x99?", main.geometry());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->window->title(), "Confirm Delete");
  // Sizes are in pixels and equal the kind's size in points, so these numbers expect a scale
  // factor of 1.
  EXPECT_EQ(dialog->window->drawable_size(), (std::pair{450, 172}));
  EXPECT_EQ(dialog->surface_config.width, 450u);
  EXPECT_EQ(dialog->surface_config.height, 172u);
  // Centred over the window at (100, 100) of 1280 x 800: 100 + (1280 - 450) / 2 = 515 and 100 +
  // (800 - 172) / 2 = 414.
  EXPECT_EQ(dialog->window->outer_position(), (std::pair{515, 414}));
  look(*dialog, "confirm_delete");

  const std::string id = x11_id("Confirm Delete");
  ASSERT_FALSE(id.empty());
  // With --sync, xdotool waits until the window has the focus before it sends the key, which could
  // otherwise go to another window.
  ASSERT_TRUE(run_quietly("xdotool windowfocus --sync " + id + " key Return"));
  EXPECT_TRUE(drive(*dialog, [&] { return dialog->state.choice == DialogChoice::Confirmed; }));
}

// After the Trash refused the file, the question says why under the name, in a window taller
// by two lines: a camera's file name wraps, and a long system error does too. Return still
// presses Delete, which holds the focus.
TEST_F(Fixture, ConfirmDeleteShowsWhyTheTrashRefusedTheFile) {
  MainWindow main;
  auto dialog = open(DialogKind::ConfirmDelete,
                     "Permanently delete \xE2\x80\x98IMG_20230514_183022_HDR.jpg\xE2\x80\x99?",
                     main.geometry(), "The Trash can't be used on this drive (Not a directory).");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->window->drawable_size(), (std::pair{450, 212}));
  // The extra 40 pixels of height are split evenly, so the top moves up by 20: 100 + (800 - 212) /
  // 2 = 394.
  EXPECT_EQ(dialog->window->outer_position(), (std::pair{515, 394})) << "centred for its height";
  look(*dialog, "confirm_delete_trash_refused");

  const std::string id = x11_id("Confirm Delete");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(run_quietly("xdotool windowfocus --sync " + id + " key Return"));
  EXPECT_TRUE(drive(*dialog, [&] { return dialog->state.choice == DialogChoice::Confirmed; }));
}

// Opens the prompt kinds one after another, each in its own block so that its window is gone
// before the next one opens. State changed after opening needs redraw_requested set, or the
// picture could still show the earlier state.
TEST_F(Fixture, EveryPromptDialogDrawsItself) {
  {
    auto dialog = open(DialogKind::Message, "This archive has no images to show.");
    ASSERT_TRUE(dialog);
    dialog->state.archive_checkbox = ArchiveCheckbox::Unticked;
    dialog->state.redraw_requested = true;
    look(*dialog, "message");
  }
  {
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
    // and the c of the file name would be read as one.
    auto dialog = open(DialogKind::Password,
                       "Enter the password for\n\xE2\x80\x9C"
                       "comics.cbz\xE2\x80\x9D");
    ASSERT_TRUE(dialog);
    // Set after opening, as when a wrong password is answered in the same window, so the window
    // keeps the size it was opened with.
    dialog->state.error_line = "Incorrect password. Please try again.";
    dialog->state.redraw_requested = true;
    look(*dialog, "password");
  }
  {
    auto dialog = open(DialogKind::AskImage, "");
    ASSERT_TRUE(dialog);
    look(*dialog, "ask_image");
  }
  {
    auto dialog = open(DialogKind::OpeningArchive,
                       "Opening \xE2\x80\x9C"
                       "photos.7z\xE2\x80\x9D\xE2\x80\xA6");
    ASSERT_TRUE(dialog);
    auto progress = std::make_shared<rk::source::ArchiveProgress>();
    // 57 million of 1,300 million bytes is about 4.4 percent, so the picture shows a bar that has
    // barely begun.
    progress->bytes_read = 57'000'000;
    progress->total = 1'300'000'000;
    dialog->state.archive_progress = progress;
    dialog->state.redraw_requested = true;
    look(*dialog, "opening_archive");
  }
  {
    auto dialog = open(DialogKind::About, "");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->window->title(), "About Lumora Viewer");
    // Holds only if the program picture was decoded and registered as a texture; opening would
    // succeed without it.
    EXPECT_TRUE(dialog->about_icon);
    look(*dialog, "about");
  }
}

TEST_F(Fixture, TypingReachesThePasswordFieldAndReturnSubmits) {
  auto dialog = open(DialogKind::Password,
                     "Enter the password for\n\xE2\x80\x9C"
                     "a.zip\xE2\x80\x9D");
  ASSERT_TRUE(dialog);
  // Waits for the first frame to be on screen before any key is sent; the capture itself is not
  // needed.
  shown(*dialog);
  const std::string id = x11_id("Password Required");
  ASSERT_FALSE(id.empty());
  // Focus and typing are chained in one xdotool call, with 20 ms between keys. The quotes keep the
  // space inside the text, so the field is also tested with a space.
  ASSERT_TRUE(run_quietly("xdotool windowfocus --sync " + id + " type --delay 20 'pa55 w'"));
  ASSERT_TRUE(drive(*dialog, [&] { return dialog->state.password.view() == "pa55 w"; }))
      << dialog->state.password.view();
  // No window is named this time: the key goes to the window focused by the call before.
  ASSERT_TRUE(run_quietly("xdotool key Return"));
  ASSERT_TRUE(drive(*dialog, [&] { return dialog->state.choice == DialogChoice::Confirmed; }));
  // Submitting must hand the text over in password_out, which is separate from the buffer being
  // edited.
  ASSERT_TRUE(dialog->state.password_out);
  EXPECT_EQ(dialog->state.password_out->view(), "pa55 w");
}

TEST_F(Fixture, ADroppedFrameIsRetriedAndTheNextOneDraws) {
  auto dialog = open(DialogKind::Message, "Lost surfaces come back.");
  ASSERT_TRUE(dialog);
  {
    // Held for the whole block, because replacing the surface destroys the old one, and GPU
    // objects must be released on their own window's context.
    rk::platform::GlContextScope context(*dialog->window);
    auto target = std::make_unique<rk::platform::OffscreenSurfaceTarget>(
        rk::platform::GpuSurfaceCapabilities{{rk::platform::TextureFormat::Rgba8UnormSrgb},
                                             {rk::platform::PresentMode::Fifo},
                                             {rk::platform::CompositeAlphaMode::Opaque}});
    // Taken before the move below, since the surface then owns the target. It is valid only while
    // dialog->surface stays in place.
    auto* offscreen = target.get();
    dialog->surface = std::make_unique<rk::platform::GpuSurface>(std::move(target));
    ASSERT_TRUE(dialog->surface->configure(*dialog->device, dialog->surface_config));
    offscreen->fail_next_acquire(rk::platform::SurfaceError::Lost);
    const auto now = Clock::now();
    // Cleared so that a retry time found after the frame can only have been set by that frame.
    dialog->state.redraw_at.reset();
    run_dialog_frame(*dialog, now);
    EXPECT_EQ(offscreen->shown_count(), 0u);
    // The window waits for no input to be drawn again.
    ASSERT_TRUE(dialog->state.redraw_at || dialog->state.redraw_requested);
    // The later instant is passed in as an argument, so the retry is tested without sleeping.
    run_dialog_frame(*dialog, now + kDroppedFrameRetry);
    EXPECT_EQ(offscreen->shown_count(), 1u);
  }
}

TEST_F(Fixture, TheSurfaceFollowsResizesAndIgnoresAnEmptySize) {
  auto dialog = open(DialogKind::Message, "tiny");
  ASSERT_TRUE(dialog);
  resize_dialog_surface(*dialog, 0, 0);  // ignored
  // Still the width the Message dialog was opened with, which shows that the empty size never
  // reached the configuration.
  EXPECT_EQ(dialog->surface_config.width, 470u);
  // Called directly, without resizing the real window, so this checks only what the surface
  // configuration records.
  resize_dialog_surface(*dialog, 600, 300);
  EXPECT_EQ(dialog->surface_config.width, 600u);
  EXPECT_EQ(dialog->surface_config.height, 300u);
}

}  // namespace
}  // namespace rk::app
