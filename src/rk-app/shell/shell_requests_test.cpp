/*
 * Puts requests straight into the core's queue of a ShellRig, runs the executor, and reads the
 * effects back from the rig's window, render host, diagnostics, settings file and the App's own
 * fields. Tests of what a dialog says stop before run_shell_requests, because that would take the
 * request out of pending_dialog and try to open it. The RevealTest cases work on a job of their
 * own, so they swap in a private session bus and PATH and wait for the job's report before
 * checking its failure. The dialog outcome test calls dialog_outcome_for directly and needs no
 * App.
 */
#include "rk-app/shell/shell_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-platform/file_uri.h"
#include "rk-platform/test_session_bus.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::RenderOp;
using testing::ShellRig;

// Null both when nothing waits and when the slot holds another sort of request. The pointer leads
// into app.pending_dialog, so the tests fetch it again after each step that may replace the
// request.
const dialog_request::Dialog* pending_dialog(const App& app) {
  return app.pending_dialog ? std::get_if<dialog_request::Dialog>(&*app.pending_dialog) : nullptr;
}

// Two titles with other requests between them show that the queue's order is kept. Hiding the
// window must not end the loop, hence the check of exit_requested.
TEST(ShellRequests, WindowRequestsReachTheWindowInOrder) {
  ShellRig rig;
  App& app = rig.app;
  const Instant wake = app.core.frame_time + std::chrono::seconds(1);
  app.core.shell_requests = {shell::SetTitle{"one"},       shell::RequestRedraw{},
                             shell::SetWakeDeadline{wake}, shell::SetCursor{shell::kCursorGrab},
                             shell::RefreshOverlay{},      shell::SetTitle{"two"},
                             shell::HideWindow{}};
  run_shell_requests(app);
  EXPECT_TRUE(app.core.shell_requests.empty());
  EXPECT_EQ(rig.window->titles, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(rig.window->redraws, 1);
  EXPECT_FALSE(rig.window->visible);
  EXPECT_EQ(app.wake_deadline, wake);
  EXPECT_EQ(app.requested_cursor, shell::kCursorGrab);
  EXPECT_TRUE(app.overlay_needs_redraw);
  EXPECT_FALSE(app.exit_requested);

  // A wake deadline of none clears the earlier one.
  app.core.shell_requests = {shell::SetWakeDeadline{std::nullopt}};
  run_shell_requests(app);
  EXPECT_FALSE(app.wake_deadline);
}

TEST(ShellRequests, QuitQueuesTheLoopsEndWhichRunsOneRoundLater) {
  ShellRig rig;
  rig.app.core.shell_requests = {shell::RunShellAction{Action::Quit}};
  // One call is enough: the request that quit adds to the queue is picked up by the second round
  // of this run, which also leaves the queue empty.
  run_shell_requests(rig.app);
  EXPECT_TRUE(rig.app.exit_requested);
  EXPECT_FALSE(rig.window->visible);
  EXPECT_TRUE(rig.app.core.shell_requests.empty());
}

TEST(ShellRequests, TheDrainIsTimedEvenWhenNothingWaits) {
  ShellRig rig;
  rig.app.core.metrics.enabled = true;
  run_shell_requests(rig.app);
  // The queue was empty and no dialog waited, yet the run leaves one sample.
  EXPECT_EQ(rig.app.core.metrics.stages[stage::kDrain].size(), 1u);
}

TEST(ShellRequests, RequestsWithNothingToCarryOutEndQuietly) {
  ShellRig rig;
  App& app = rig.app;
  // A held key is planted so that its disappearance shows that the file chooser's bookkeeping ran.
  app.core.held_keys[KeyCode::Space] = Action::Next;
  app.core.shell_requests = {
      shell::OpenFileDialog{"/tmp"},    shell::OpenDialog{std::nullopt},
      shell::AltPlaybackReserved<34>{}, shell::AltPlaybackSeek{},
      shell::StartVideoAudio{},
  };
  run_shell_requests(app);
  // A chooser that cannot open is a cancelled one: the bookkeeping of an open still runs.
  EXPECT_TRUE(app.core.held_keys.empty());
  // The same bookkeeping sets the Esc guard, 300 ms after the current frame time.
  EXPECT_EQ(app.core.esc_quit_guard, app.core.frame_time + std::chrono::milliseconds(300));
  // None of the five requests may write a diagnostic or leave a dialog waiting. OpenDialog without
  // a kind returns early, and the two alternative playback requests have empty handlers.
  EXPECT_EQ(rig.diagnostics(), "");
  EXPECT_FALSE(app.pending_dialog);
}

// "Show in file manager" against a session bus of the test's own, carried out on a job of its
// own: a file manager on it shows the file selected; without one the folder goes to the xdg-open
// found in PATH; without either the failure is a line on stderr, written by the idle pass the
// job's report wakes.
class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
    rig_.app.core.hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when drawn
    rig_.app.desktop_bus = bus_.address();
    // The idle pass is driven by hand here, so waking the loop just puts a 1 into a channel that
    // idle_pass_after_report waits on.
    rig_.app.wake = [tx = wakes_.sender]() mutable { tx.send(1); };
    fs::create_directories(bin_);
    const fs::path opener = bin_ / "xdg-open";
    std::ofstream(opener)
        << "#!/bin/sh\nprintf '%s' \"$*\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.got\"\n";
    fs::permissions(opener, fs::perms::owner_all);
  }

  // Returns once the request has been carried out, which just starts the job. The result has to be
  // awaited, through the bus, opened() or idle_pass_after_report().
  void reveal(const fs::path& file) {
    rig_.app.core.shell_requests = {shell::RevealInExplorer{file.native()}};
    run_shell_requests(rig_.app);
  }
  // Waits for a job's report to wake the loop, and runs the idle pass it wakes.
  void idle_pass_after_report() {
    // A failed ASSERT leaves this helper but not the test that called it, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(wakes_.receiver.recv_for(std::chrono::seconds(60)), 1) << "no report came";
    about_to_wait(rig_.app);
  }
  // What the xdg-open in PATH was given; none when it did not run.
  std::optional<std::string> opened() const {
    // The opener runs in a process of its own, so its record is polled for every 5 ms, for up to
    // 60 seconds.
    const fs::path got = bin_ / "xdg-open.got";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(got)) {
      if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(got);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The order of the members matters. The scratch folder comes first because the bus and bin_ are
  // built from its path, and the rig comes last so that it is destroyed first, while the bus, the
  // channel and the folder still exist.
  platform::testing::ScratchFolder scratch_{"reveal-request"};
  platform::testing::PrivateSessionBus bus_{scratch_.path()};
  fs::path bin_ = scratch_ / "bin";
  platform::Channel<int> wakes_ = platform::Channel<int>::unbounded();
  ShellRig rig_;
};

TEST_F(RevealTest, TheFileManagerOnTheBusShowsTheFile) {
  auto calls = platform::Channel<std::vector<std::string>>::unbounded();
  platform::testing::FakeBusService manager(
      bus_.address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      [tx = calls.sender](sd_bus_message* call) mutable {
        // Returning 0 tells sd-bus that this handler has not dealt with the message, so calls
        // other than ShowItems get its usual treatment.
        if (!sd_bus_message_is_method_call(call, "org.freedesktop.FileManager1", "ShowItems")) {
          return 0;
        }
        // sd_bus_message_read_strv allocates the array and each string in it, and the caller frees
        // both. Starting from null lets the loop and the last free do nothing if the read fails.
        char** uris = nullptr;
        sd_bus_message_read_strv(call, &uris);
        std::vector<std::string> got;
        for (char** uri = uris; uri && *uri; ++uri) {
          got.emplace_back(*uri);
          std::free(*uri);
        }
        std::free(uris);
        tx.send(std::move(got));
        return sd_bus_reply_method_return(call, "");
      });
  // Without the service on the bus the reveal would turn to xdg-open, and the wait for a call
  // below would have nothing to receive.
  ASSERT_TRUE(manager.ready());
  // A Latin-1 name: the bytes of the file, not a text made of them.
  const fs::path file = scratch_ / "caf\xE9 #1.jpg";
  reveal(file);
  // Blocks until the handler has passed on the URIs it was given, so no idle pass is needed here.
  auto call = calls.receiver.recv();
  ASSERT_TRUE(call) << rig_.diagnostics();
  // Exactly one URI is expected. It is made with platform::file_uri, so this checks which file is
  // named, not the encoding itself.
  EXPECT_EQ(*call, std::vector<std::string>{platform::file_uri(file)});
  EXPECT_EQ(rig_.diagnostics(), "");
}

TEST_F(RevealTest, WithoutAFileManagerTheFolderGoesToXdgOpen) {
  // The test's folder goes in front, so its xdg-open is found before an installed one. The rest of
  // PATH stays because the script needs mv.
  const std::string path = bin_.native() + ":" + std::getenv("PATH");
  rk::testing::ScopedEnv in_path("PATH", path.c_str());
  const fs::path folder = scratch_ / "holiday photos";
  // Neither the folder nor the picture is created: the opener records the path it is handed and
  // does not look at it.
  reveal(folder / "beach.jpg");
  EXPECT_EQ(opened(), folder.native());
  EXPECT_EQ(rig_.diagnostics(), "");
}

TEST_F(RevealTest, WithNeitherTheFailureIsReported) {
  // Nothing creates this folder, so a search of PATH finds no xdg-open.
  rk::testing::ScopedEnv in_path("PATH", (scratch_ / "empty").c_str());
  reveal("/photos/beach.jpg");
  // The idle pass writes the diagnostics and sets the toast, so the checks have to come after it.
  ASSERT_NO_FATAL_FAILURE(idle_pass_after_report());
  EXPECT_TRUE(
      rig_.diagnostics().starts_with("reveal: failed to open file manager for /photos/beach.jpg: "))
      << rig_.diagnostics();
  EXPECT_NE(rig_.diagnostics().find("xdg-open"), std::string::npos) << rig_.diagnostics();
  ASSERT_TRUE(rig_.app.core.toast);
  EXPECT_EQ(rig_.app.core.toast->text, "Show in file manager failed");
}

// The viewer's own entry as the desktop's default for folders (an older viewer claimed them):
// xdg-open would open the folder in the viewer itself, so it is not started, and the failure
// says why.
TEST_F(RevealTest, XdgOpenIsNotStartedWhenItWouldOpenTheViewerItself) {
  // Builds the desktop's configuration in the scratch folder: an application entry under data, and
  // a list under config that makes it the default for inode/directory. XDG_DATA_HOME and
  // XDG_CONFIG_HOME then point there, which keeps the user's own defaults out of the test.
  const fs::path data = scratch_ / "data", config = scratch_ / "config";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  std::ofstream(data / "applications" / "LumoraViewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Lumora Viewer\nExec=true %F\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\ninode/directory=LumoraViewer.desktop\n";
  // The recording xdg-open can be found here, so a missing record shows that it was passed over,
  // not that it was absent.
  const std::string path = bin_.native() + ":" + std::getenv("PATH");
  rk::testing::ScopedEnv in_path("PATH", path.c_str());
  rk::testing::ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
  rk::testing::ScopedEnv config_home("XDG_CONFIG_HOME", config.c_str());
  reveal(scratch_ / "holiday photos" / "beach.jpg");
  // The job has to report first. Looking for the record any earlier could find nothing merely
  // because the job had not got that far.
  ASSERT_NO_FATAL_FAILURE(idle_pass_after_report());
  EXPECT_FALSE(fs::exists(bin_ / "xdg-open.got")) << "xdg-open was started";
  EXPECT_TRUE(rig_.diagnostics().starts_with("reveal: failed to open file manager for " +
                                             (scratch_ / "holiday photos" / "beach.jpg").native() +
                                             ": "))
      << rig_.diagnostics();
  EXPECT_NE(rig_.diagnostics().find("LumoraViewer.desktop"), std::string::npos)
      << rig_.diagnostics();
  ASSERT_TRUE(rig_.app.core.toast);
  EXPECT_EQ(rig_.app.core.toast->text, "Show in file manager failed");
}

// A file manager that keeps its callers waiting (one being started, or hung) holds up only the
// reveal's job: the executor returns at once, the shell goes on, and when the file manager
// finally refuses, the folder's opener is tried and its failure reported as ever.
TEST_F(RevealTest, AFileManagerThatKeepsTheCallWaitingHoldsUpNothingElse) {
  // With no opener to be found either, the refusal at the end of the test has to come out as a
  // reported failure.
  rk::testing::ScopedEnv in_path("PATH", (scratch_ / "empty").c_str());
  // Shared because the handler, which runs on the service's thread, and the test both use the held
  // calls.
  auto held = std::make_shared<platform::testing::HeldCalls>();
  // Returning 1 marks a kept call as handled although no reply has been sent, so its caller goes
  // on waiting.
  platform::testing::FakeBusService manager(
      bus_.address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      [held](sd_bus_message* call) { return held->keep(call) ? 1 : 0; });
  ASSERT_TRUE(manager.ready());
  reveal("/photos/beach.jpg");
  // Makes sure that the call has arrived and is being held, so that the checks below run while the
  // reveal is really stuck.
  held->wait_for(1);
  rig_.app.core.shell_requests = {shell::SetTitle{"beach.jpg (1/3)"}};
  run_shell_requests(rig_.app);
  about_to_wait(rig_.app);
  EXPECT_EQ(rig_.window->titles.back(), "beach.jpg (1/3)");
  EXPECT_EQ(rig_.diagnostics(), "") << "the reveal is still waiting for the file manager";

  // The replies are sent from the service's own thread, because an sd-bus connection must not be
  // used from two threads at once. The error reply is what makes the reveal move on to the
  // folder's opener.
  manager.on_service_thread([&](sd_bus*) {
    held->release([](sd_bus_message* call) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "busy");
    });
  });
  ASSERT_NO_FATAL_FAILURE(idle_pass_after_report());
  EXPECT_TRUE(
      rig_.diagnostics().starts_with("reveal: failed to open file manager for /photos/beach.jpg: "))
      << rig_.diagnostics();
}

// No run takes place, so the slot is seen as the two calls left it. The text and the offer both
// come from the second one.
TEST(ShellRequests, DialogRequestsWaitAsOneAndANewerOneReplacesIt) {
  ShellRig rig;
  App& app = rig.app;
  request_message_dialog(app, "first", false);
  request_message_dialog(app, "second", true);
  const auto* dialog = pending_dialog(app);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->text, "second");
  EXPECT_TRUE(dialog->offer_hide_archives);
  EXPECT_EQ(dialog->kind, DialogKind::Message);
}

// No window can be made here: each dialog reports that and answers as its Cancel button would,
// so the flow that asked for it ends.
TEST(ShellRequests, ADialogThatCannotOpenIsReportedAndAnsweredAsCancelled) {
  ::setenv("SDL_VIDEODRIVER", "rk-no-such-driver", 1);
  ShellRig rig;
  App& app = rig.app;
  request_message_dialog(app, "first", false);
  // The run takes the request out of the slot, fails to make the window and reports that. Neither
  // a waiting request nor an open dialog may be left over.
  run_shell_requests(app);
  EXPECT_FALSE(app.pending_dialog);
  EXPECT_FALSE(app.dialog);
  EXPECT_TRUE(rig.diagnostics().starts_with(
      "Lumora Viewer: the \u201cLumora Viewer\u201d window could not open: "))
      << rig.diagnostics();

  // Set by hand as if the core had just asked, so that the cancelled dialog has a question to
  // answer; the answer clears it.
  app.core.awaiting_delete_confirmation = DeleteConfirmation{1, "/nowhere/holiday.jpg"};
  app.core.shell_requests = {shell::ConfirmPermanentDelete{"a.jpg"}};
  run_shell_requests(app);
  EXPECT_FALSE(app.core.awaiting_delete_confirmation);  // answered "no"

  app.core.password_archive = PasswordArchive{"/x/secret.zip", 0};
  apply_archive_outcome(app, archive_outcome::NeedsPassword{"/x/secret.zip", 0, false});
  // NeedsPassword has just recorded the archive again and queued the prompt. The run cannot open
  // it, and the cancelled outcome must clear password_archive.
  run_shell_requests(app);
  EXPECT_FALSE(app.core.password_archive);  // the prompt was cancelled
  EXPECT_FALSE(app.dialog);
  ::unsetenv("SDL_VIDEODRIVER");
}

// The table compares just the type of each outcome; what the outcomes carry is checked after the
// loop, together with the confirmed password and question.
TEST(DialogOutcomes, EachKindAnswersTheCoreWithItsOwnOutcome) {
  struct Case {
    DialogKind kind;
    DialogChoice choice;
    std::size_t outcome;  // the DialogOutcome alternative
  };
  // Takes the index from a real DialogOutcome holding the alternative, so the table stays right if
  // the alternatives are reordered.
  const auto index = [](auto alternative) { return DialogOutcome(std::move(alternative)).index(); };
  const Case cases[] = {
      {DialogKind::About, DialogChoice::Cancelled, index(dialog::Dismissed{})},
      {DialogKind::Message, DialogChoice::Confirmed, index(dialog::Dismissed{})},
      {DialogKind::Settings, DialogChoice::Confirmed, index(dialog::SettingsDone{})},
      {DialogKind::ConfirmDelete, DialogChoice::Confirmed, index(dialog::DeleteAnswered{})},
      {DialogKind::Password, DialogChoice::Cancelled, index(dialog::PasswordCancelled{})},
      {DialogKind::AskImage, DialogChoice::Cancelled, index(dialog::Dismissed{})},
      {DialogKind::OpeningArchive, DialogChoice::Cancelled, index(dialog::ArchiveOpenCancelled{})},
  };
  for (const Case& c : cases) {
    // A new state for each row, so that nothing typed in one case can reach the next. The kind is
    // printed as a number to identify a failing row.
    DialogState state;
    EXPECT_EQ(dialog_outcome_for(c.kind, c.choice, state).index(), c.outcome) << int(c.kind);
  }
  DialogState state;
  // Cancelling a delete gives the same alternative as confirming it, with confirmed set to false.
  // The password dialog differs: its cancel has an alternative of its own.
  EXPECT_FALSE(std::get<dialog::DeleteAnswered>(
                   dialog_outcome_for(DialogKind::ConfirmDelete, DialogChoice::Cancelled, state))
                   .confirmed);
  // A confirmation hands out what was typed, taking it from the dialog.
  state.password_out.emplace("pw");
  auto entered = std::get<dialog::PasswordEntered>(
      dialog_outcome_for(DialogKind::Password, DialogChoice::Confirmed, state));
  ASSERT_TRUE(entered.password);
  EXPECT_EQ(entered.password->view(), "pw");
  EXPECT_FALSE(state.password_out);
  state.question_out = "What is it?";
  EXPECT_EQ(std::get<dialog::QuestionAsked>(
                dialog_outcome_for(DialogKind::AskImage, DialogChoice::Confirmed, state))
                .question,
            "What is it?");
  // The first answer took the question out of the state, so asking again gives an empty one and
  // not the old text.
  EXPECT_EQ(std::get<dialog::QuestionAsked>(
                dialog_outcome_for(DialogKind::AskImage, DialogChoice::Confirmed, state))
                .question,
            "");
}

TEST(ShellRequests, TheArchivePromptAsksForThePasswordOrShowsTheError) {
  ShellRig rig;
  App& app = rig.app;
  // The flag 3 has to come back unchanged in password_archive, and the dialog shows just the last
  // component of the path.
  apply_archive_outcome(app, archive_outcome::NeedsPassword{"/x/secret.zip", 3, false});
  ASSERT_TRUE(app.core.password_archive);
  EXPECT_EQ(app.core.password_archive->path, "/x/secret.zip");
  EXPECT_EQ(app.core.password_archive->flag, 3);
  auto* dialog = pending_dialog(app);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->text, "Enter the password for\n\u201csecret.zip\u201d");
  EXPECT_EQ(dialog->detail, "");
  EXPECT_EQ(dialog->kind, DialogKind::Password);

  // The path "/" has no last component, so the question falls back to "this archive". The earlier
  // prompt is merely waiting, not open, so this one replaces it and carries the wrong password
  // text as its detail.
  apply_archive_outcome(app, archive_outcome::NeedsPassword{"/", 0, true});
  dialog = pending_dialog(app);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->text, "Enter the password for\n\u201cthis archive\u201d");
  EXPECT_EQ(dialog->detail, "Incorrect password. Please try again.");

  apply_archive_outcome(
      app,
      archive_outcome::Failed{rk::source::ArchiveError::of(rk::source::ArchiveErrorKind::Empty)});
  dialog = pending_dialog(app);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->text, "This archive has no images to show.");
  EXPECT_TRUE(dialog->offer_hide_archives);
  // Comparing the whole output also shows that the two password prompts before wrote nothing
  // there.
  EXPECT_EQ(rig.diagnostics(), "Lumora Viewer: This archive has no images to show.\n");

  // The sizes are shown in decimal units and rounded: 3'500'000'000 bytes become 3.5 GB and
  // 99'999'999 bytes become 100 MB. This failure must not offer to hide archives.
  apply_archive_outcome(
      app, archive_outcome::Failed{rk::source::ArchiveError::too_large(3'500'000'000, 99'999'999)});
  dialog = pending_dialog(app);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->text,
            "You have insufficient memory to open this archive. It needs at least 3.5 GB, but "
            "only 100 MB is available.");
  EXPECT_FALSE(dialog->offer_hide_archives);
}

TEST(ShellRequests, DialogAsksWaitForTheEndOfTheRun) {
  ShellRig rig;
  App& app = rig.app;
  app.core.shell_requests = {shell::ConfirmPermanentDelete{"holiday.jpg"}};
  // Runs the queue without the step that opens dialogs, so the request can be read from the slot.
  execute_queued_requests(app);
  const auto* dialog = pending_dialog(app);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->text, "Permanently delete \u2018holiday.jpg\u2019?");
  EXPECT_EQ(dialog->kind, DialogKind::ConfirmDelete);

  // Two in one run: the later one stands.
  app.core.shell_requests = {shell::ShowMessage{"hello"}, shell::OpenDialog{DialogKind::About}};
  execute_queued_requests(app);
  dialog = pending_dialog(app);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->kind, DialogKind::About);
  // The empty text shows that the whole request was replaced: neither "hello" nor the earlier
  // delete question remains.
  EXPECT_EQ(dialog->text, "");
}

TEST(ShellRequests, TheToolbarSwitchMovesThePictureAndIsSaved) {
  ShellRig rig;
  App& app = rig.app;
  // The menu bar's 24 points stay above the picture without the toolbar's 44.
  app.core.toolbar_inset = 68;
  app.core.shell_requests = {shell::RunShellAction{Action::ToggleToolbar}};
  run_shell_requests(app);
  EXPECT_FALSE(app.core.settings.show_toolbar);
  // 68 less the toolbar's 44 leaves the menu bar's 24.
  EXPECT_EQ(app.core.toolbar_inset, 24u);
  // One switch moves the inset, updates the view and renders once each; a second render would mean
  // repeated work.
  EXPECT_EQ(rig.host->count(RenderOp::SetToolbarInset), 1u);
  EXPECT_EQ(rig.host->count(RenderOp::SetViewTransform), 1u);
  EXPECT_EQ(rig.host->count(RenderOp::Render), 1u);
  EXPECT_TRUE(app.overlay_needs_redraw);
  EXPECT_EQ(rig.window->redraws, 1);
  // Read back from the file, so this proves that the new value was saved and not just changed in
  // memory.
  EXPECT_FALSE(load_settings_from(rig.settings_file()).show_toolbar);

  // Back on: the band returns.
  app.core.shell_requests = {shell::RunShellAction{Action::ToggleToolbar}};
  run_shell_requests(app);
  EXPECT_EQ(app.core.toolbar_inset, 68u);
  EXPECT_TRUE(load_settings_from(rig.settings_file()).show_toolbar);
}

TEST(ShellRequests, QuickFullScreenCoversTheMonitorAndWindowedModeComesBack) {
  ShellRig rig;
  App& app = rig.app;
  // A deferred save is planted so that the test can see it being dropped.
  app.core.settings_save_at = app.core.frame_time;
  // The executor does not pass on the number in ApplyWindowMode; the mode is taken from the App,
  // so the flag has to be set before the run.
  app.core.windowed = false;
  app.core.shell_requests = {shell::ApplyWindowMode{1}};
  run_shell_requests(app);
  // The windowed rectangle is saved at once, the deferred save dropped.
  EXPECT_FALSE(app.core.settings_save_at);
  EXPECT_EQ(load_settings_from(rig.settings_file()).window, (WindowGeometry{100, 50, 1280, 800}));
  EXPECT_FALSE(rig.window->decorated);
  EXPECT_EQ(rig.window->position, std::pair(0, 0));
  // The rig's monitor is 1920 x 1080 with its corner at 0, 0. The core's window size must follow,
  // and the inset falls to 0.
  EXPECT_EQ(rig.window->size, std::pair(1920u, 1080u));
  EXPECT_EQ(app.core.window_size, (Viewport{1920, 1080}));
  EXPECT_EQ(app.core.toolbar_inset, 0u);

  app.core.windowed = true;
  app.core.shell_requests = {shell::ApplyWindowMode{0}};
  run_shell_requests(app);
  EXPECT_TRUE(rig.window->decorated);
  // The window returns to the rectangle that was saved on the way into full screen: 1280 x 800 at
  // 100, 50.
  EXPECT_EQ(rig.window->position, std::pair(100, 50));
  EXPECT_EQ(rig.window->size, std::pair(1280u, 800u));
  EXPECT_EQ(app.core.toolbar_inset, 68u);  // the menu bar and the toolbar again

  // A saved rectangle on a monitor that has gone: 1280 x 800 where the window stands.
  app.core.windowed = false;
  app.core.shell_requests = {shell::ApplyWindowMode{1}};
  run_shell_requests(app);
  // Has to come after the run above, because entering full screen saves the windowed rectangle and
  // would overwrite this one. The point 5000, 5000 lies outside the 1920 x 1080 monitor.
  app.core.settings.window = WindowGeometry{5000, 5000, 640, 480};
  rig.window->position = std::pair(10, 20);
  app.core.windowed = true;
  app.core.shell_requests = {shell::ApplyWindowMode{0}};
  run_shell_requests(app);
  // The window keeps the 10, 20 it had, and the saved 640 x 480 is dropped together with the
  // position it belonged to.
  EXPECT_EQ(rig.window->position, std::pair(10, 20));
  EXPECT_EQ(rig.window->size, std::pair(1280u, 800u));
}

}  // namespace
}  // namespace rk::app
