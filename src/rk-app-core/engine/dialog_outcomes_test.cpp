// Dialog answers, the archive passwords they carry, and the cancelled archive open.

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app {
namespace {

using testing::CoreRig;

// Reduces a queue to the variant index of each request, in order. Comparing these lists checks
// which requests were queued, how many and in what sequence, but not what they carry; a test that
// cares about a payload must take the request out with std::get.
std::vector<std::uint8_t> codes(const ShellRequestQueue& queue) {
  std::vector<std::uint8_t> out;
  for (const ShellRequest& request : queue)
    out.push_back(static_cast<std::uint8_t>(request.index()));
  return out;
}

// These codes are compared with what codes() returns, so shell_request_code_of has to yield the
// same number as index() does for that alternative.
constexpr std::uint8_t kOpenArchive = shell_request_code_of<shell::OpenArchive>();
constexpr std::uint8_t kCloseDialog = shell_request_code_of<shell::CloseDialog>();
constexpr std::uint8_t kMarkBusy = shell_request_code_of<shell::MarkDialogBusy>();
constexpr std::uint8_t kCancelArchive = shell_request_code_of<shell::CancelArchiveOpen>();
constexpr std::uint8_t kRefreshOverlay = shell_request_code_of<shell::RefreshOverlay>();

// One row of the table below. The outcome is built by a function because applying it can move the
// password out, so each run starts from a fresh one.
struct OutcomeCase {
  const char* what;
  std::function<DialogOutcome()> outcome;
  // Whether a PasswordArchive is set before the answer arrives. Without one, a typed password has
  // no archive to go to and the dialog is just closed.
  bool password_pending;
  // The exact sequence expected; an empty list means the answer must queue nothing.
  std::vector<std::uint8_t> queued;
  // A Closed answer clears password_archive for every dialog kind, even where the archive open
  // itself is left running, while a typed password keeps it.
  bool password_archive_after;
};

TEST(DialogOutcomes, EachAnswerQueuesItsRequests) {
  const OutcomeCase cases[] = {
      {"closing the password dialog cancels the archive open",
       [] { return DialogOutcome{dialog::Closed{DialogKind::Password}}; },
       true,
       {kCancelArchive, kCloseDialog},
       false},
      {"closing the progress dialog cancels the archive open",
       [] { return DialogOutcome{dialog::Closed{DialogKind::OpeningArchive}}; },
       true,
       {kCancelArchive, kCloseDialog},
       false},
      {"closing settings leaves an archive open alone",
       [] { return DialogOutcome{dialog::Closed{DialogKind::Settings}}; },
       true,
       {kCloseDialog},
       false},
      {"closing about leaves an archive open alone",
       [] { return DialogOutcome{dialog::Closed{DialogKind::About}}; },
       true,
       {kCloseDialog},
       false},
      {"closing a message leaves an archive open alone",
       [] { return DialogOutcome{dialog::Closed{DialogKind::Message}}; },
       true,
       {kCloseDialog},
       false},
      {"a typed password reopens the archive",
       [] { return DialogOutcome{dialog::PasswordEntered{rk::source::SecureString("hunter2")}}; },
       true,
       {kMarkBusy, kOpenArchive},
       true},
      {"a password nobody asked for is dropped",
       [] { return DialogOutcome{dialog::PasswordEntered{rk::source::SecureString("x")}}; },
       false,
       {kCloseDialog},
       false},
      {"no password typed",
       [] { return DialogOutcome{dialog::PasswordEntered{}}; },
       true,
       {kCloseDialog},
       true},
      {"password dialog cancelled",
       [] { return DialogOutcome{dialog::PasswordCancelled{}}; },
       true,
       {kCloseDialog},
       false},
      {"progress dialog cancelled",
       [] { return DialogOutcome{dialog::ArchiveOpenCancelled{}}; },
       true,
       {kCancelArchive, kCloseDialog},
       false},
      {"settings edited live",
       [] { return DialogOutcome{dialog::SettingsEdited{}}; },
       true,
       {},
       true},
      {"settings done",
       [] { return DialogOutcome{dialog::SettingsDone{}}; },
       true,
       {kCloseDialog},
       true},
      {"dismissed", [] { return DialogOutcome{dialog::Dismissed{}}; }, true, {kCloseDialog}, true},
      {"a question opens the Describe page",
       [] { return DialogOutcome{dialog::QuestionAsked{"what is it?"}}; },
       true,
       {kCloseDialog, kRefreshOverlay},
       true},
  };
  for (const OutcomeCase& c : cases) {
    // A new rig for each row, since queued requests and password_archive would otherwise carry
    // over into the next one.
    CoreRig rig(testing::opened_items(testing::named_items(2)));
    if (c.password_pending) rig.core.password_archive = PasswordArchive{"/x/secret.zip", 3};
    // Sent as an event, so the route from handle_event to apply_dialog_outcome is covered too;
    // several tests below call the latter directly.
    rig.core.handle_event(event::Dialog{c.outcome()});
    EXPECT_EQ(codes(rig.core.shell_requests), c.queued) << c.what;
    EXPECT_EQ(rig.core.password_archive.has_value(), c.password_archive_after) << c.what;
  }
}

TEST(DialogOutcomes, ATypedPasswordMovesIntoTheOpenRequest) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  rig.core.password_archive = PasswordArchive{"/x/secret.zip", 3};
  rig.core.apply_dialog_outcome(dialog::PasswordEntered{rk::source::SecureString("hunter2")});
  // MarkDialogBusy is queued first, so the open request is the last one. Were another kind there,
  // std::get would throw and fail the test.
  const auto& open = std::get<shell::OpenArchive>(rig.core.shell_requests.back());
  EXPECT_EQ(open.archive, std::filesystem::path("/x/secret.zip"));
  EXPECT_EQ(open.flag, 3u);
  // Asserted rather than expected, because the next line dereferences the optional.
  ASSERT_TRUE(open.password.has_value());
  EXPECT_EQ(open.password->view(), "hunter2");
}

TEST(DialogOutcomes, ClosingArmsTheEscGuardAndForgetsAPendingDelete) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  rig.core.awaiting_delete_confirmation = DeleteConfirmation{1, "/photos/item1.jpg"};
  rig.core.apply_dialog_outcome(dialog::Closed{DialogKind::ConfirmDelete});
  // The 300 ms repeats kEscQuitGuard, which is local to dialog_outcomes.cpp, so the two must be
  // changed together.
  EXPECT_EQ(rig.core.esc_quit_guard, rig.core.frame_time + std::chrono::milliseconds(300));
  EXPECT_FALSE(rig.core.awaiting_delete_confirmation.has_value());
  // A confirmation without a delete request deletes nothing and only closes.
  rig.core.shell_requests.clear();
  // Confirming is not enough by itself: the Closed answer above already emptied
  // awaiting_delete_confirmation, so the exchange yields nothing and delete_file is not reached.
  rig.core.apply_dialog_outcome(dialog::DeleteAnswered{true});
  EXPECT_EQ(codes(rig.core.shell_requests), std::vector<std::uint8_t>{kCloseDialog});
}

TEST(ArchivePasswords, AtMostEightNewestFirstNoDuplicatesNeverEmpty) {
  RememberedPasswords kept;
  kept.remember("");
  EXPECT_TRUE(kept.list().empty());
  for (int i = 0; i < 10; ++i) kept.remember("pw" + std::to_string(i));
  // After the loop the list runs from pw9 down to pw2, pw0 and pw1 having dropped out. Remembering
  // pw5 again moves it to the front, giving pw5, pw9, pw8, pw7, pw6, pw4, pw3, pw2. The repeat
  // takes no extra place, so pw2 stays last.
  kept.remember("pw5");
  ASSERT_EQ(kept.list().size(), 8u);
  EXPECT_EQ(kept.list().front().view(), "pw5");
  EXPECT_EQ(kept.list()[1].view(), "pw9");
  EXPECT_EQ(kept.list().back().view(), "pw2");
  EXPECT_EQ(std::ranges::count_if(kept.list(), [](const auto& p) { return p.view() == "pw5"; }), 1);
}

// A cancelled open never proved its password: however much of the archive was read, the typed
// password is not kept among the ones that worked, and the job (with its copy) is gone.
TEST(ArchivePasswords, ACancelledOpenRemembersNothing) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  auto [sender, receiver] = rk::platform::Channel<ArchiveOpenReply>::unbounded();
  // Shared with the job, so the cancelled flag can still be read here after the job is destroyed.
  auto progress = std::make_shared<rk::source::ArchiveProgress>();
  progress->bytes_read = 4096;
  progress->total = 8192;
  // Marks the listing as busy first, so that the check for an empty start time below proves the
  // cancel cleared it.
  rig.core.listing_job.busy().restart(rig.core.frame_time, rk::source::BusyKind::ArchiveOpen);
  rig.core.archive_job = ArchiveOpenJob{std::move(receiver), progress, "/x/secret.zip",
                                        rk::source::SecureString("not-checked"), 1};
  rig.core.cancel_archive_open();
  EXPECT_TRUE(progress->cancelled.load());
  // The job owns the receiver, so dropping it closes the channel; that is why the send at the end
  // returns false.
  EXPECT_FALSE(rig.core.archive_job.has_value());
  EXPECT_TRUE(rig.core.remembered_passwords.list().empty());
  EXPECT_FALSE(rig.core.listing_job.busy().started.has_value());
  // The worker's answer goes nowhere.
  EXPECT_FALSE(sender.send(ArchiveOpenReply{
      1, std::unexpected(rk::source::ArchiveError::of(rk::source::ArchiveErrorKind::Cancelled)),
      std::nullopt}));
}

TEST(DialogOutcomes, EditedSettingsApplyAtOnceAndAreWrittenOnlyOnceTheySettle) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  Settings edited = rig.core.settings;
  edited.recursive = !edited.recursive;
  // Cleared so that a save time left from setting up the rig cannot be mistaken for one set by the
  // edit.
  rig.core.settings_save_at.reset();
  rig.core.apply_dialog_outcome(dialog::SettingsEdited{edited, std::nullopt, false});
  EXPECT_EQ(rig.core.settings.recursive, edited.recursive) << "applied during the drag";
  EXPECT_FALSE(rig.core.settings_save_at) << "not written while the slider is held";
  // The same settings again with only the settled flag changed, so the save time can come from
  // nothing else.
  rig.core.apply_dialog_outcome(dialog::SettingsEdited{edited, std::nullopt, true});
  EXPECT_EQ(rig.core.settings_save_at, rig.core.frame_time);
}

TEST(DialogOutcomes, ARecapturedChordRunsItsNewActionInTheMainWindowAtOnce) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  // Two past A is C, which relies on the letter codes being consecutive.
  const KeyCode c = KeyCode(std::uint8_t(KeyCode::A) + 2);
  Keymap keymap = rig.core.keymap;
  // set_binding returns the action that held the chord until now. Getting Copy back shows that
  // Ctrl+C was taken from it; the change is made in a copy, and the core sees it only with the
  // event below.
  ASSERT_EQ(keymap.set_binding(Action::Help, 1, KeyChord{.ctrl = true, .key = c}), Action::Copy);
  ASSERT_FALSE(rig.core.help_on);
  rig.core.handle_event(event::Dialog{dialog::SettingsEdited{std::nullopt, keymap}});
  // Follows the edit with no tick between, so the new keymap must already be in force when the
  // answer has been handled.
  rig.core.handle_event(event::KeyDown{.ctrl = true, .key = c});
  EXPECT_TRUE(rig.core.help_on) << "Ctrl+C now opens the keyboard help";
}

}  // namespace
}  // namespace rk::app
