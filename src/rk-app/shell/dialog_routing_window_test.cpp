// The shell's dialog window under the display server: opened by the executor for the core's
// requests, placed over the main window, its events routed by window id (keys typed by xdotool
// reach it, not the main window), its frames drawn by the idle pass, and its answers, edits and
// key captures handed to the core.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "rk-app-core/commands/toast.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app/dialogs/dialog_toast.h"
#include "rk-app/dialogs/window_test_support.h"
#include "rk-app/shell/dialog_frames.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-app/shell/window_geometry.h"
#include "rk-decode/png_encoder.h"
#include "rk-platform/files.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/product.h"
#include "rk-source/path_list_source.h"
#include "rk-ui/colour.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

namespace we = platform::window_event;
using platform::PhysicalKey;
using testing::RecordingMainWindow;
using testing::RenderOp;
using testing::ShellRig;
using Clock = std::chrono::steady_clock;

int on_display_lost(const std::string&) { return 1; }

class DialogRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
    auto loop = platform::EventLoop::create(on_display_lost);
    ASSERT_TRUE(loop) << loop.error();
    loop_.emplace(std::move(*loop));
    // The main window at (100, 100), 1280 x 800, on a 1920 x 1080 monitor.
    rig_.window->position = std::pair(100, 100);
    rig_.app.core.windowed = true;
  }
  void TearDown() override { rig_.app.dialog.reset(); }

  App& app() { return rig_.app; }
  AppCore& core() { return rig_.app.core; }

  // The loop as main runs it, until `done` holds.
  bool spin(const std::function<bool()>& done) {
    const auto give_up = Clock::now() + test::kPatience;
    while (!done()) {
      if (Clock::now() > give_up) return false;
      std::optional<Instant> wake = about_to_wait(app());
      const Instant soon = Clock::now() + std::chrono::milliseconds(20);
      if (!wake || *wake > soon) wake = soon;
      loop_->wait(wake, [&](platform::LoopEvent& event) {
        note_dialog_release(event);
        dispatch_loop_event(app(), event);
      });
      if (app().dialog && app().dialog->last_frame_at != seen_frame_at_) {
        seen_frame_at_ = app().dialog->last_frame_at;
        ++dialog_frames_;
      }
    }
    return true;
  }
  void note_dialog_release(const platform::LoopEvent& event) {
    const auto* window = std::get_if<platform::WindowEvent>(&event);
    if (!window || !app().dialog || window->window_id != app().dialog->window->window_id()) return;
    const auto* button = std::get_if<we::Button>(&window->kind);
    if (button && !button->pressed) ++dialog_releases_;
  }

  // The dialog on the server, then keys typed into it.
  void type_into_dialog(const std::string& title, const std::string& keys) {
    std::string id;
    ASSERT_TRUE(spin([&] { return !(id = test::x11_id(title)).empty(); })) << title;
    ASSERT_TRUE(test::run_quietly("xdotool windowfocus --sync " + id + " key --delay 30 " + keys))
        << keys;
  }

  // The display server's id of the dialog titled `title`, once it is on the server.
  std::string dialog_id(const std::string& title) {
    std::string id;
    EXPECT_TRUE(spin([&] { return !(id = test::x11_id(title)).empty(); })) << title;
    return id;
  }
  // The settings window opened by the executor, and its id on the server.
  std::string open_settings() {
    core().shell_requests.push_back(shell::OpenDialog{DialogKind::Settings});
    run_shell_requests(app());
    return app().dialog ? dialog_id("Lumora Viewer Settings") : std::string();
  }
  void spin_for(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    spin([&] { return Clock::now() >= until; });
  }
  // xdotool on the dialog `id`: the pointer to (x, y) inside it, then `then` (a click, a wheel
  // turn), with the loop running between the steps as a user's hand would leave it.
  void pointer(const std::string& id, int x, int y, const std::string& then = "") {
    ASSERT_TRUE(test::run_quietly(fmt::format("xdotool mousemove --window {} {} {}", id, x, y)));
    spin_for(std::chrono::milliseconds(80));
    if (then.empty()) return;
    ASSERT_TRUE(test::run_quietly("xdotool " + then)) << then;
    spin_for(std::chrono::milliseconds(80));
  }
  // A click, and the loop run until the dialog has taken its release and drawn the frames that
  // act on it: on a loaded machine a frame can take longer than a hand's pause.
  void click(const std::string& id, int x, int y) {
    pointer(id, x, y, "mousedown 1");
    const int releases = dialog_releases_;
    ASSERT_TRUE(test::run_quietly("xdotool mouseup 1"));
    ASSERT_TRUE(spin([&] { return dialog_releases_ > releases; })) << "the release never came";
    const int frames = dialog_frames_;
    ASSERT_TRUE(spin([&] {
      return !app().dialog ||
             (dialog_frames_ >= frames + 2 && !app().dialog->gui_input->has_held_input());
    }));
    spin_for(std::chrono::milliseconds(80));
  }
  // The dialog's picture once a few frames have been drawn since the last input.
  platform::WindowCapture dialog_picture() {
    int passes = 0;
    spin([&] {
      app().dialog->state.redraw_requested = true;
      return ++passes > 8;
    });
    auto picture = app().dialog->window->capture();
    EXPECT_TRUE(picture) << (picture ? "" : picture.error());
    return picture ? std::move(*picture) : platform::WindowCapture{};
  }

  void main_key(PhysicalKey key, bool pressed = true) {
    platform::WindowEvent event{RecordingMainWindow::kId, we::Key{key, pressed, false}};
    dispatch_window_event(app(), event);
  }
  void dialog_event(platform::WindowEventKind kind) {
    platform::WindowEvent event{app().dialog->window->window_id(), std::move(kind)};
    dispatch_window_event(app(), event);
  }

  ShellRig rig_{3};
  std::optional<platform::EventLoop> loop_;
  int dialog_releases_ = 0;  // button releases the dialog was handed
  int dialog_frames_ = 0;    // dialog frames drawn while the loop ran
  std::optional<DialogInstant> seen_frame_at_;
};

TEST_F(DialogRouting, ConfirmDeleteOpensCentredAndReturnConfirms) {
  core().awaiting_delete_confirmation = DeleteConfirmation{1, "/nowhere/holiday.jpg"};
  core().shell_requests.push_back(shell::ConfirmPermanentDelete{"holiday.jpg"});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog) << rig_.diagnostics();
  DialogWindow& dialog = *app().dialog;
  EXPECT_EQ(dialog.window->title(), "Confirm Delete");
  EXPECT_EQ(dialog.window->drawable_size(), (std::pair{450, 172}));
  EXPECT_EQ(dialog.window->outer_position(), (std::pair{515, 414}));
  EXPECT_EQ(dialog.state.text, "Permanently delete \u2018holiday.jpg\u2019?");

  type_into_dialog("Confirm Delete", "Return");
  ASSERT_TRUE(spin([&] { return !app().dialog; }));
  // Answered, not dismissed: the delete was taken and no Esc guard was armed.
  EXPECT_FALSE(core().awaiting_delete_confirmation);
  EXPECT_FALSE(core().esc_quit_guard);
  EXPECT_FALSE(app().exit_requested);
}

// Delete on a file the Trash cannot take (a file stands where the home trash's folders must be
// made, which binds root too): the question that opens says why, under the name, so the Return
// that presses Delete is an informed choice; that Return then deletes the file for good.
TEST_F(DialogRouting, ConfirmDeleteAfterARefusedTrashSaysWhy) {
  namespace fs = std::filesystem;
  const fs::path photos = rig_.folder() / "photos";
  fs::create_directories(photos);
  const fs::path photo = photos / "holiday.jpg";
  std::ofstream(photo) << "jpeg bytes";
  std::ofstream(rig_.folder() / "blocker") << "a file where a folder must be";
  rk::testing::ScopedEnv data_home{"XDG_DATA_HOME", (rig_.folder() / "blocker" / "data").c_str()};
  core().rebuild_playlist(rk::source::path_list_source({photo}), photos, std::nullopt, false, 0);
  core().displayed = core().target;
  core().shell_requests.clear();

  core().run_action(Action::Delete);
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog) << rig_.diagnostics();
  DialogWindow& dialog = *app().dialog;
  EXPECT_EQ(dialog.window->title(), "Confirm Delete");
  EXPECT_EQ(dialog.state.text, "Permanently delete \u2018holiday.jpg\u2019?");
  EXPECT_EQ(dialog.state.error_line, "The Trash can't be used on this drive (Not a directory).");
  EXPECT_EQ(dialog.window->drawable_size(), (std::pair{450, 212})) << "room for the reason";
  EXPECT_TRUE(fs::exists(photo)) << "nothing goes before the answer";

  type_into_dialog("Confirm Delete", "Return");
  ASSERT_TRUE(spin([&] { return !app().dialog; }));
  EXPECT_FALSE(fs::exists(photo)) << rig_.diagnostics();
}

TEST_F(DialogRouting, EscInTheDialogDismissesItWithoutQuitting) {
  core().awaiting_delete_confirmation = DeleteConfirmation{1, "/nowhere/holiday.jpg"};
  core().shell_requests.push_back(shell::ConfirmPermanentDelete{"holiday.jpg"});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  type_into_dialog("Confirm Delete", "Escape");
  ASSERT_TRUE(spin([&] { return !app().dialog; }));
  EXPECT_FALSE(core().awaiting_delete_confirmation);
  EXPECT_TRUE(core().esc_quit_guard);  // dismissed: the core's close arms the guard
  EXPECT_FALSE(app().exit_requested);

  // The title bar's close button is a dismissal too.
  request_message_dialog(app(), "Something went wrong.", false);
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  dialog_event(we::CloseRequested{});
  EXPECT_FALSE(app().dialog);
  EXPECT_FALSE(app().exit_requested);
}

TEST_F(DialogRouting, EscInTheMainWindowClosesTheDialogAndItsGuardHoldsTheNextEsc) {
  core().awaiting_delete_confirmation = DeleteConfirmation{2, "/nowhere/holiday.jpg"};
  core().shell_requests.push_back(shell::ConfirmPermanentDelete{"holiday.jpg"});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);

  // Keys of the main window do nothing while a dialog is open; their releases still arrive.
  const auto target = core().target;
  main_key(PhysicalKey::Space);
  EXPECT_EQ(core().target, target);
  EXPECT_TRUE(app().dialog);

  main_key(PhysicalKey::Escape);
  EXPECT_FALSE(app().dialog);
  EXPECT_FALSE(core().awaiting_delete_confirmation);
  ASSERT_TRUE(core().esc_quit_guard);
  EXPECT_EQ(*core().esc_quit_guard, core().frame_time + kEscQuitGuard);
  // Each event reads the clock: on a loaded machine the next key may come after the real
  // 300 ms, so the guard is widened to keep this check about the rule, not the machine.
  *core().esc_quit_guard += std::chrono::hours(1);
  main_key(PhysicalKey::Escape);  // within the guard: ignored
  EXPECT_FALSE(app().exit_requested);
  main_key(PhysicalKey::Escape);  // the guard was used up
  EXPECT_TRUE(app().exit_requested);
}

TEST_F(DialogRouting, EnterInTheMainWindowClosesOnlyAMessage) {
  core().shell_requests.push_back(shell::OpenDialog{DialogKind::About});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  main_key(PhysicalKey::Enter);
  EXPECT_TRUE(app().dialog);
  // Asking for the kind that is open only brings it to the front.
  DialogWindow* about = app().dialog.get();
  core().shell_requests.push_back(shell::OpenDialog{DialogKind::About});
  run_shell_requests(app());
  EXPECT_EQ(app().dialog.get(), about);

  request_message_dialog(app(), "This archive has no images to show.", true);
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  EXPECT_EQ(app().dialog->state.kind, DialogKind::Message);
  EXPECT_EQ(app().dialog->state.archive_checkbox, ArchiveCheckbox::Unticked);
  main_key(PhysicalKey::NumpadEnter);
  EXPECT_FALSE(app().dialog);
  EXPECT_FALSE(core().esc_quit_guard);
}

TEST_F(DialogRouting, DontShowArchivesTurnsTheSettingOffAndListsTheFolderAgain) {
  // The folder's own listing is shown: it is listed again.
  core().current_folder = core().cur_scan_root = rig_.folder();
  request_message_dialog(app(), "This archive has no images to show.", true);
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  DialogState& state = app().dialog->state;
  take_dialog_results(app());  // the box as it opened: nothing changes
  EXPECT_TRUE(core().settings.show_archives);
  EXPECT_TRUE(core().shell_requests.empty());

  state.archive_checkbox = ArchiveCheckbox::Ticked;
  take_dialog_results(app());
  EXPECT_FALSE(core().settings.show_archives);
  EXPECT_FALSE(load_settings_from(rig_.settings_file()).show_archives);
  ASSERT_EQ(core().shell_requests.size(), 1u);
  const auto* scan = std::get_if<shell::StartScan>(&core().shell_requests.front());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->plan.paths, std::vector{rig_.folder()});
  core().shell_requests.clear();
  take_dialog_results(app());  // seen already: not applied twice
  EXPECT_TRUE(core().shell_requests.empty());
}

// A click on the box leaves the keyboard focus on it; Enter then still presses OK, and the tick
// stays.
TEST_F(DialogRouting, EnterPressesOkAfterTheArchivesBoxWasTicked) {
  core().current_folder = core().cur_scan_root = rig_.folder();
  request_message_dialog(app(), "This archive has no images to show.", true);
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  const std::string id = dialog_id(std::string(platform::kProductName));
  (void)dialog_picture();
  click(id, 62, 68);  // the box, left of "Don't show archives"
  ASSERT_TRUE(spin([&] {
    return app().dialog && app().dialog->state.archive_checkbox == ArchiveCheckbox::Ticked;
  }));
  type_into_dialog(std::string(platform::kProductName), "Return");
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  EXPECT_TRUE(spin([&] { return !app().dialog || Clock::now() > give_up; }) && !app().dialog)
      << "Enter left the message open";
  EXPECT_FALSE(core().settings.show_archives);
}

// The picture's pixel at (x, y) as 0xRRGGBB.
std::uint32_t rgb(const platform::WindowCapture& c, int x, int y) {
  const std::uint8_t* p = &c.rgba[std::size_t(y * c.width + x) * 4];
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

bool accent_like(const platform::WindowCapture& c, int x, int y) {
  const std::uint8_t* p = &c.rgba[std::size_t(y * c.width + x) * 4];
  return p[0] > 190 && p[1] < 130 && p[2] < 90;
}

// The rows of a picture that differ between two pictures of one size, from `top` down.
std::vector<int> differing_rows(const platform::WindowCapture& a, const platform::WindowCapture& b,
                                int top, int bottom) {
  std::vector<int> rows;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (rgb(a, x, y) != rgb(b, x, y)) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// The tab row's layout at one pixel per point: the tabs' centre line and the line under them.
constexpr int kTabsY = 36, kUnderTabs = 51;
constexpr int kGeneralTabX = 70, kShortcutsTabX = 480;

// With the Shortcuts page scrolled, a click on a slot shows "Press a key to bind it. Esc
// cancels." above the rows, in view, and no row moves: only the clicked slot's row changes.
TEST_F(DialogRouting, TheCaptureLineShowsInViewWithoutMovingTheRows) {
  const std::string id = open_settings();
  ASSERT_TRUE(app().dialog);
  click(id, kShortcutsTabX, kTabsY);
  ASSERT_EQ(app().dialog->settings.page, SettingsPage::Shortcuts);
  pointer(id, 280, 400, "click --repeat 6 --delay 30 5");

  // A slot button in the middle of the view: where the right slot's column differs from the
  // card beside it.
  const platform::WindowCapture scrolled = dialog_picture();
  ASSERT_GT(scrolled.width, 0);
  const int slot_x = scrolled.width - 28 - 16 - 48, card_x = scrolled.width - 28 - 16 - 4;
  std::vector<std::pair<int, int>> runs;
  for (int y = kUnderTabs + 40, start = -1; y < scrolled.height - 80; ++y) {
    const bool button = rgb(scrolled, slot_x, y) != rgb(scrolled, card_x, y);
    if (button && start < 0) start = y;
    if (!button && start >= 0) {
      if (y - start > 20) runs.emplace_back(start, y);
      start = -1;
    }
  }
  ASSERT_GE(runs.size(), 3u) << "no slot buttons found";
  const auto [top, bottom] = runs[runs.size() / 2];
  const int slot_y = (top + bottom) / 2;

  pointer(id, slot_x, slot_y);
  const platform::WindowCapture before = dialog_picture();
  click(id, slot_x, slot_y);
  ASSERT_TRUE(app().dialog->settings.keys.capturing());
  const platform::WindowCapture capturing = dialog_picture();
  ASSERT_EQ(capturing.width, before.width);
  ASSERT_EQ(capturing.height, before.height);

  int accent = 0;
  for (int y = kUnderTabs + 2; y < kUnderTabs + 30; ++y) {
    for (int x = 0; x < capturing.width; ++x) accent += accent_like(capturing, x, y);
  }
  EXPECT_GT(accent, 20) << "the capture line is not in view below the tabs";
  std::vector<int> moved;
  for (const int y : differing_rows(before, capturing, kUnderTabs + 30, capturing.height - 70)) {
    if (std::abs(y - slot_y) >= 24) moved.push_back(y);
  }
  EXPECT_TRUE(moved.empty()) << moved.size() << " pixel rows away from the clicked slot changed, "
                             << "the first at y " << moved.front();
}

// Each tab keeps its own scroll position: scrolling General leaves Shortcuts at its top, and
// General is still scrolled on coming back.
TEST_F(DialogRouting, EachTabKeepsItsOwnScrollPosition) {
  const std::string id = open_settings();
  ASSERT_TRUE(app().dialog);
  click(id, kShortcutsTabX, kTabsY);
  const platform::WindowCapture shortcuts = dialog_picture();
  click(id, kGeneralTabX, kTabsY);
  pointer(id, 280, 400, "click --repeat 6 --delay 30 5");
  pointer(id, kGeneralTabX, kTabsY);
  const platform::WindowCapture general = dialog_picture();

  click(id, kShortcutsTabX, kTabsY);
  ASSERT_EQ(app().dialog->settings.page, SettingsPage::Shortcuts);
  const platform::WindowCapture shortcuts_again = dialog_picture();
  EXPECT_TRUE(differing_rows(shortcuts, shortcuts_again, 0, shortcuts.height).empty())
      << "the Shortcuts page took General's scroll position";
  click(id, kGeneralTabX, kTabsY);
  const platform::WindowCapture general_again = dialog_picture();
  EXPECT_TRUE(differing_rows(general, general_again, 0, general.height).empty())
      << "General lost its scroll position";
}

// The window tells the window manager a least size at which every tab stays in the row: made
// that small, the last tab's underline still ends inside the page margin.
TEST_F(DialogRouting, TheSettingsWindowCannotBeMadeNarrowerThanItsTabs) {
  const std::string id = open_settings();
  ASSERT_TRUE(app().dialog);
  std::string hints;
  if (FILE* pipe = ::popen(("xprop -id " + id + " WM_NORMAL_HINTS").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) hints += line;
    ::pclose(pipe);
  }
  const auto at = hints.find("minimum size: ");
  ASSERT_NE(at, std::string::npos) << hints;
  std::istringstream numbers(hints.substr(at + 14));
  int width = 0, height = 0;
  std::string by;
  numbers >> width >> by >> height;
  EXPECT_GT(width, 300);
  EXPECT_LE(width, 560);
  EXPECT_GT(height, 150);
  EXPECT_LE(height, 660);

  ASSERT_TRUE(test::run_quietly(fmt::format("xdotool windowsize {} {} {}", id, width, height)));
  ASSERT_TRUE(spin([&] {
    return app().dialog->window->drawable_size() == std::pair{width, height};
  }));
  click(id, width - 28 - 40, kTabsY);  // the last tab, whose label ends at the right margin
  ASSERT_EQ(app().dialog->settings.page, SettingsPage::Shortcuts);
  pointer(id, width / 2, height / 2);
  const platform::WindowCapture picture = dialog_picture();
  ASSERT_EQ(picture.width, width);
  int rightmost = -1;
  for (int y = kUnderTabs - 3; y <= kUnderTabs; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (accent_like(picture, x, y)) rightmost = std::max(rightmost, x);
    }
  }
  ASSERT_GE(rightmost, 0) << "no underline under the Shortcuts tab";
  EXPECT_LE(rightmost, width - 28 + 4);
}

TEST_F(DialogRouting, TheShortcutCaptureBindsTheChordAndTheMainWindowRunsItAtOnce) {
  core().shell_requests.push_back(shell::OpenDialog{DialogKind::Settings});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  KeymapEditing& keys = app().dialog->settings.keys;
  keys.capture_action = std::uint8_t(Action::Next);
  keys.capture_slot = 1;

  dialog_event(we::ModifiersChanged{.ctrl = true});
  dialog_event(we::Key{PhysicalKey::ControlLeft, true, false});  // a modifier alone waits
  dialog_event(we::Key{PhysicalKey::F13, true, false});          // so does a key with no name
  EXPECT_TRUE(keys.capturing());
  dialog_event(we::Key{PhysicalKey::KeyJ, true, false});
  EXPECT_FALSE(keys.capturing());
  EXPECT_TRUE(app().dialog);

  // The next frame publishes the key map and the core takes it.
  core().frame_time = Clock::now();
  run_dialog_frame_when_due(app());
  const KeyChord ctrl_j{.ctrl = true, .key = KeyCode(std::uint8_t(KeyCode::A) + 9)};
  EXPECT_EQ(core().keymap.action_for_chord(ctrl_j), Action::Next);

  // Esc during a capture ends the capture only; outside one it dismisses the window.
  keys.capture_action = std::uint8_t(Action::Prev);
  dialog_event(we::Key{PhysicalKey::Escape, true, false});
  ASSERT_TRUE(app().dialog);
  EXPECT_FALSE(app().dialog->settings.keys.capturing());
  dialog_event(we::Key{PhysicalKey::Escape, true, false});
  run_shell_requests(app());
  EXPECT_FALSE(app().dialog);

  const auto target = core().target;
  dispatch_window_event(app(), *std::make_unique<platform::WindowEvent>(platform::WindowEvent{
                                   RecordingMainWindow::kId, we::ModifiersChanged{.ctrl = true}}));
  main_key(PhysicalKey::KeyJ);
  EXPECT_NE(core().target, target);
}

TEST_F(DialogRouting, AnEditShowsInTheMainWindowAndAHeldValueIsWrittenOnClose) {
  core().shell_requests.push_back(shell::OpenDialog{DialogKind::Settings});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  SettingsWindowState& settings = app().dialog->settings;
  ASSERT_TRUE(core().settings.show_toolbar);
  core().toolbar_inset = toolbar_inset_for(core().scale_factor, true, true);
  const int redraws = rig_.window->redraws;

  settings.form.show_toolbar = false;
  settings.form.mark(FormField::ShowToolbar);
  live_apply(settings, false);
  take_dialog_results(app());
  EXPECT_FALSE(core().settings.show_toolbar);
  EXPECT_EQ(core().toolbar_inset, toolbar_inset_for(core().scale_factor, true, false));
  EXPECT_GT(rig_.window->redraws, redraws);
  EXPECT_TRUE(app().overlay_needs_redraw);

  // A slider still held: applied at once, written only once it settles, here at close.
  core().settings_save_at.reset();
  settings.form.hold_delay_ms = 400;
  settings.form.mark(FormField::HoldDelay);
  live_apply(settings, true);
  take_dialog_results(app());
  EXPECT_EQ(core().settings.hold_delay_ms, 400u);
  EXPECT_FALSE(core().settings_save_at);
  core().shell_requests.push_back(shell::CloseDialog{});
  run_shell_requests(app());
  EXPECT_FALSE(app().dialog);
  EXPECT_TRUE(core().settings_save_at);
}

// Esc and the close button end any dialog, but only the Password and Opening Archive dialogs
// speak for an archive that is being opened: closing Settings, About or a Message leaves it
// opening.
TEST_F(DialogRouting, OnlyTheArchiveDialogsCancelARunningArchiveOpenWhenClosed) {
  auto replies = platform::Channel<ArchiveOpenReply>::unbounded();
  const auto progress = std::make_shared<rk::source::ArchiveProgress>();
  core().listing_job.busy().restart(Clock::now(), rk::source::BusyKind::ArchiveOpen);
  core().archive_job = ArchiveOpenJob{.replies = std::move(replies.receiver),
                                      .progress = progress,
                                      .archive = rig_.folder() / "big.7z",
                                      .typed_password = std::nullopt,
                                      .request = core().listing_job.busy().generation};
  const platform::WindowEventKind esc = we::Key{PhysicalKey::Escape, true, false};
  struct Case {
    const char* what;
    std::function<void()> open;
    platform::WindowEventKind dismissal;
  };
  const Case cases[] = {
      {"Settings, Esc",
       [&] { core().shell_requests.push_back(shell::OpenDialog{DialogKind::Settings}); }, esc},
      {"Settings, its close button",
       [&] { core().shell_requests.push_back(shell::OpenDialog{DialogKind::Settings}); },
       we::CloseRequested{}},
      {"About, its close button",
       [&] { core().shell_requests.push_back(shell::OpenDialog{DialogKind::About}); },
       we::CloseRequested{}},
      {"a Message, Esc", [&] { request_message_dialog(app(), "Something went wrong.", false); },
       esc},
  };
  for (const Case& c : cases) {
    c.open();
    run_shell_requests(app());
    ASSERT_TRUE(app().dialog) << c.what;
    dialog_event(c.dismissal);
    run_shell_requests(app());
    EXPECT_FALSE(app().dialog) << c.what;
    EXPECT_TRUE(core().archive_job) << c.what;
    EXPECT_FALSE(progress->cancelled) << c.what;
  }

  // The Opening Archive dialog closed is the open cancelled.
  app().pending_dialog =
      dialog_request::OpeningArchive{"Opening \u201cbig.7z\u201d\u2026", progress};
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  EXPECT_EQ(app().dialog->state.kind, DialogKind::OpeningArchive);
  dialog_event(esc);
  run_shell_requests(app());
  EXPECT_FALSE(app().dialog);
  EXPECT_FALSE(core().archive_job);
  EXPECT_TRUE(progress->cancelled);
}

// The settings' "Choose…" asks the App's chooser, the one the open dialogs use, for a folder; a
// chooser that cannot be shown gives its reason for the page to show.
TEST_F(DialogRouting, TheSettingsFolderChooserIsTheAppsChooser) {
  class OneAnswer final : public platform::FileChooser {
   public:
    explicit OneAnswer(platform::ChooserResult answer) : answer_(std::move(answer)) {}
    platform::ChooserResult choose(const platform::ChooserRequest& request) override {
      asked.push_back(request);
      return answer_;
    }
    std::vector<platform::ChooserRequest> asked;

   private:
    platform::ChooserResult answer_;
  };
  core().shell_requests.push_back(shell::OpenDialog{DialogKind::Settings});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  const SettingsServices& services = app().dialog->services;
  ASSERT_TRUE(services.pick_folder);

  auto picking = std::make_unique<OneAnswer>(std::vector<std::filesystem::path>{"/srv/photos"});
  OneAnswer& asked = *picking;
  app().file_chooser = std::move(picking);
  const FolderChoice picked = services.pick_folder(std::filesystem::path("/home/u/Pictures"));
  ASSERT_EQ(asked.asked.size(), 1u);
  EXPECT_TRUE(asked.asked[0].folder);
  EXPECT_EQ(asked.asked[0].start_folder, std::filesystem::path("/home/u/Pictures"));
  ASSERT_TRUE(picked && *picked);
  EXPECT_EQ(**picked, std::filesystem::path("/srv/photos"));

  app().file_chooser = std::make_unique<OneAnswer>(std::vector<std::filesystem::path>{});
  const FolderChoice cancelled = services.pick_folder(std::nullopt);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);

  const std::string none(platform::texts::kNoFileChooser);
  app().file_chooser = std::make_unique<OneAnswer>(
      std::unexpected(platform::IoError(platform::IoErrorKind::NotFound, none)));
  const FolderChoice missing = services.pick_folder(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), none);
  EXPECT_NE(rig_.diagnostics().find(none), std::string::npos) << rig_.diagnostics();
}

// "Set default…" answers in the main window's toast once the settings window's frame is over:
// the kinds of file taken, or xdg-mime's own reason (also written to the diagnostics).
TEST_F(DialogRouting, SetDefaultTellsWhatItTookInTheMainWindowsToast) {
  const std::filesystem::path bin = rig_.folder() / "bin";
  std::filesystem::create_directories(bin);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  rk::testing::ScopedEnv on_path("PATH", path.c_str());
  rk::testing::ScopedEnv data("XDG_DATA_HOME", (rig_.folder() / "data").c_str());
  const auto xdg_mime = [&](const std::string& body) {
    std::ofstream(bin / "xdg-mime") << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
  };
  core().hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when drawn
  core().shell_requests.push_back(shell::OpenDialog{DialogKind::Settings});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  const struct {
    std::string xdg_mime;
    std::string toast;
  } cases[] = {
      {"exit 0", "Default viewer for images, archives and videos"},
      {"echo 'xdg-mime: no permission to write to file mimeapps.list' >&2; exit 6",
       "Set default failed: xdg-mime: no permission to write to file mimeapps.list"},
  };
  for (const auto& c : cases) {
    xdg_mime(c.xdg_mime);
    core().toast.reset();
    // As the General page's button does, inside a frame of the settings window.
    app().dialog->services.set_default_viewer();
    EXPECT_FALSE(core().toast) << "not while the settings window draws";
    app().dialog->state.redraw_requested = true;
    ASSERT_TRUE(spin([&] { return core().toast.has_value(); })) << c.toast;
    EXPECT_EQ(core().toast->text, c.toast);
    EXPECT_TRUE(app().dialog) << "the settings window stays open";
  }
  EXPECT_NE(rig_.diagnostics().find("set default failed: xdg-mime: no permission"),
            std::string::npos)
      << rig_.diagnostics();
}

// How far `shown` is from `pill` drawn over `under` with its top-left at (x, y): the share of the
// pill's pixels that differ by more than a few levels in some channel. The dialog's renderer
// blends in linear light, as the main window's toast layer does.
double pill_mismatch(const platform::WindowCapture& shown, const platform::WindowCapture& under,
                     const rk::hud::HudBitmap& pill, int x, int y) {
  std::size_t bad = 0;
  for (int py = 0; py < int(pill.height); ++py) {
    for (int px = 0; px < int(pill.width); ++px) {
      const int sx = x + px, sy = y + py;
      if (sx < 0 || sy < 0 || sx >= shown.width || sy >= shown.height) {
        ++bad;
        continue;
      }
      const std::uint8_t* p = &pill.pixels[(std::size_t(py) * pill.width + px) * 4];
      const float a = float(p[3]) / 255.0f;
      const std::size_t at = (std::size_t(sy) * std::size_t(shown.width) + std::size_t(sx)) * 4;
      for (int c = 0; c < 3; ++c) {
        const int want =
            ui::linear_to_srgb_byte(ui::srgb_byte_to_linear(p[c]) * a +
                                    ui::srgb_byte_to_linear(under.rgba[at + c]) * (1 - a));
        if (std::abs(int(shown.rgba[at + c]) - want) > 12) {
          ++bad;
          break;
        }
      }
    }
  }
  const std::size_t total = std::size_t(pill.width) * pill.height;
  return total ? double(bad) / double(total) : 1.0;
}

void save_png(const platform::WindowCapture& picture, const std::filesystem::path& file) {
  auto png = rk::decode::encode_png(picture.rgba, std::uint32_t(picture.width),
                                    std::uint32_t(picture.height));
  if (png) (void)platform::replace_file_atomically(file, *png);
}

// The Start speed slider's track on the General page, right of its knob; the empty second slot
// of "Next image" at the top of the Shortcuts page.
constexpr std::pair<int, int> kStartSpeedTrack{330, 140};
constexpr std::pair<int, int> kNextImageSlot{353, 165};

// Whatever raises a toast while the settings window is open (an edit the settings file cannot
// take, "Set default…", a shortcut the key map file cannot take), the window shows it where the
// user is looking: the HUD's pill drawn for the window, centred above its button row, over the
// page as it stands.
// Closed while a toast shows, the window leaves it to the main window for the rest of its time.
TEST_F(DialogRouting, AToastRaisedWhileTheSettingsWindowIsOpenIsShownInIt) {
  const std::filesystem::path bin = rig_.folder() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  rk::testing::ScopedEnv on_path("PATH", path.c_str());
  rk::testing::ScopedEnv data("XDG_DATA_HOME", (rig_.folder() / "data").c_str());
  core().hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when drawn
  const std::string id = open_settings();
  ASSERT_TRUE(app().dialog);
  (void)dialog_picture();

  const struct {
    const char* what;
    std::function<void()> raise;
    std::string text;  // how the toast begins
  } cases[] = {
      {"an edit the settings file cannot take",
       [&] {
         // A folder where the file goes: nobody, root included, can replace it by a file.
         std::filesystem::create_directories(rig_.settings_file());
         click(id, kStartSpeedTrack.first, kStartSpeedTrack.second);
       },
       "Can't save settings: "},
      {"Set default",
       [&] {
         // As the General page's button does.
         app().dialog->services.set_default_viewer();
         app().dialog->state.redraw_requested = true;
       },
       "Default viewer for images, archives and videos"},
      {"a shortcut the key map file cannot take",
       [&] {
         std::filesystem::create_directories(rig_.settings_file().parent_path() / "keymap.toml");
         click(id, kShortcutsTabX, kTabsY);
         click(id, kNextImageSlot.first, kNextImageSlot.second);
         ASSERT_TRUE(spin([&] { return app().dialog->settings.keys.capturing(); }));
         type_into_dialog("Lumora Viewer Settings", "ctrl+j");
       },
       "Can't save shortcuts: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(core().toast);
    c.raise();
    ASSERT_TRUE(spin([&] { return core().toast.has_value(); })) << rig_.diagnostics();
    const std::string text = core().toast->text;
    const ToastIcon icon = core().toast->icon;
    EXPECT_TRUE(text.starts_with(c.text)) << text;
    // The window's pictures while the toast is fully opaque, each after a frame of its own.
    std::vector<platform::WindowCapture> opaque;
    spin([&] {
      if (!core().toast || core().toast->alpha < 1.0f || opaque.size() >= 4) return true;
      app().dialog->state.redraw_requested = true;
      if (auto picture = app().dialog->window->capture()) opaque.push_back(std::move(*picture));
      return false;
    });
    ASSERT_FALSE(opaque.empty()) << "the toast faded before the window was seen";
    ASSERT_TRUE(spin([&] { return !core().toast; }));
    const platform::WindowCapture under = dialog_picture();
    ASSERT_GT(under.width, 0);

    const auto pill = draw_toast_pill(
        *core().hud_fonts, text, icon, kDialogToastScale,
        toast_max_width(Viewport{std::uint32_t(under.width), std::uint32_t(under.height)}, 1.0f));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->line, text) << "the whole text fits the window";
    const float row = app().dialog->gui->style().interact_size.y + 2 * kDialogRowMargin;
    const int x = (under.width - int(pill->pixels.width)) / 2;
    const int y =
        int(std::lround(float(under.height) - row - kDialogToastMargin)) - int(pill->pixels.height);
    double best = 1;
    const platform::WindowCapture* best_picture = &opaque.front();
    for (const auto& picture : opaque) {
      const double m = pill_mismatch(picture, under, pill->pixels, x, y);
      if (m < best) best = m, best_picture = &picture;
    }
    EXPECT_LE(best, 0.01) << "\"" << text << "\": " << best * 100
                          << " % of the pill's pixels differ in the settings window";
    if (best > 0.01 || std::getenv("RK_KEEP_TEST_FILES")) {
      // Kept outside the rig's folder, which goes with the test.
      const auto shot = std::filesystem::temp_directory_path() /
                        fmt::format("rk-dialog-toast-{}-{}", ::getpid(), ++n);
      save_png(*best_picture, shot.string() + ".png");
      save_png(under, shot.string() + "-gone.png");
      std::printf("[ pictures ] %s.png, %s-gone.png\n", shot.c_str(), shot.c_str());
    }
  }

  // Closed while a toast shows: the toast goes on in the main window, then ends there.
  app().dialog->services.set_default_viewer();
  app().dialog->state.redraw_requested = true;
  ASSERT_TRUE(spin([&] { return core().toast.has_value(); }));
  core().shell_requests.push_back(shell::CloseDialog{});
  run_shell_requests(app());
  ASSERT_FALSE(app().dialog);
  ASSERT_TRUE(core().toast) << "the toast stays with the main window";
  const auto toast_layer = [&] {
    const auto calls = rig_.host->calls_of(RenderOp::SetToastLayer);
    return !calls.empty() && calls.back().has_bitmap;
  };
  EXPECT_TRUE(toast_layer());
  ASSERT_TRUE(spin([&] { return !core().toast; }));
  EXPECT_FALSE(toast_layer());
}

TEST_F(DialogRouting, APasswordIsAskedAgainThenTheDialogTurnsIntoOpeningArchive) {
  const std::filesystem::path archive = rig_.folder() / "locked.zip";
  apply_archive_outcome(app(), archive_outcome::NeedsPassword{archive, 0, false});
  run_shell_requests(app());
  ASSERT_TRUE(app().dialog);
  DialogWindow& dialog = *app().dialog;
  EXPECT_EQ(dialog.window->title(), "Password Required");
  EXPECT_EQ(dialog.state.text, "Enter the password for\n\u201clocked.zip\u201d");
  EXPECT_FALSE(dialog.state.error_line);

  // Unlock: the core marks the dialog busy while the password is tried.
  dialog.state.password.assign("wrong");
  dialog.state.choice = DialogChoice::Confirmed;
  record_choice(dialog.state, DialogChoice::Confirmed);
  take_dialog_results(app());
  run_shell_requests(app());
  ASSERT_EQ(app().dialog.get(), &dialog);
  EXPECT_TRUE(dialog.state.busy);
  core().cancel_archive_open();  // the open itself is not this test's

  // A wrong password: asked again in the same window, the typed text wiped whole.
  apply_archive_outcome(app(), archive_outcome::NeedsPassword{archive, 0, true});
  ASSERT_EQ(app().dialog.get(), &dialog);
  EXPECT_EQ(dialog.state.error_line, "Incorrect password. Please try again.");
  EXPECT_FALSE(dialog.state.busy);
  EXPECT_TRUE(dialog.state.focus_first);
  for (char c : dialog.state.password.bytes()) ASSERT_EQ(c, '\0');

  // The open with the next password runs past half a second: the same window shows its
  // progress.
  // Made as the core makes one: the open belongs to the busy slot's current generation, or the
  // core's poll drops it as taken over by another open.
  auto replies = platform::Channel<ArchiveOpenReply>::unbounded();
  core().listing_job.busy().restart(Clock::now(), rk::source::BusyKind::ArchiveOpen);
  core().archive_job = ArchiveOpenJob{.replies = std::move(replies.receiver),
                                      .progress = std::make_shared<rk::source::ArchiveProgress>(),
                                      .archive = archive,
                                      .typed_password = std::nullopt,
                                      .request = core().listing_job.busy().generation};
  core().frame_time = Clock::now();
  ASSERT_TRUE(show_archive_progress(app()));  // not yet: the instant to look again
  EXPECT_EQ(dialog.state.kind, DialogKind::Password);
  core().listing_job.busy().started = Clock::now() - kArchiveProgressDelay;
  about_to_wait(app());
  ASSERT_EQ(app().dialog.get(), &dialog);
  EXPECT_EQ(dialog.state.kind, DialogKind::OpeningArchive);
  EXPECT_EQ(dialog.window->title(), "Opening Archive");
  EXPECT_EQ(dialog.state.text, "Opening \u201clocked.zip\u201d\u2026");
  EXPECT_EQ(dialog.state.archive_progress, core().archive_job->progress);

  // The archive opened: the dialog goes.
  apply_archive_outcome(app(), archive_outcome::Opened{});
  EXPECT_FALSE(app().dialog);
  core().archive_job.reset();
}

}  // namespace
}  // namespace rk::app
