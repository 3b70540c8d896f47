// The shell's dialog window under the display server: opened by the executor for the core's
// requests, placed over the main window, its events routed by window id (keys typed by xdotool
// reach it, not the main window), its frames drawn by the idle pass, and its answers, edits and
// key captures handed to the core.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app/dialogs/window_test_support.h"
#include "rk-app/shell/dialog_frames.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-app/shell/window_geometry.h"
#include "rk-platform/linux_texts.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

namespace we = platform::window_event;
using platform::PhysicalKey;
using testing::RecordingMainWindow;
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
      loop_->wait(wake, [&](platform::LoopEvent& event) { dispatch_loop_event(app(), event); });
    }
    return true;
  }

  // The dialog on the server, then keys typed into it.
  void type_into_dialog(const std::string& title, const std::string& keys) {
    std::string id;
    ASSERT_TRUE(spin([&] { return !(id = test::x11_id(title)).empty(); })) << title;
    ASSERT_TRUE(test::run_quietly("xdotool windowfocus --sync " + id + " key --delay 30 " + keys))
        << keys;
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
