// The archive open command over real archives made by zip and 7zz: where it runs, scripted
// password answers through the dialog outcomes, the passwords remembered, progress and cancel,
// the launch's start item, the error texts and the card of an archive item.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "rk-app-core/commands/open_test_support.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using rk::source::ArchiveError;
using rk::source::ArchiveErrorKind;
using rk::source::SecureString;
using testing::OpenRig;
using testing::requests_of;

std::vector<std::string> remembered(const AppCore& core) {
  std::vector<std::string> out;
  for (const SecureString& kept : core.remembered_passwords.list()) out.emplace_back(kept.view());
  return out;
}

// What the shell does with the OpenArchive request the core queued.
ArchiveOpenOutcome answer_open_request(OpenRig& rig) {
  const auto opens = requests_of<shell::OpenArchive>(rig.core.shell_requests);
  EXPECT_EQ(opens.size(), 1u);
  if (opens.empty()) return archive_outcome::Pending{};
  shell::OpenArchive request = std::move(const_cast<shell::OpenArchive&>(*opens[0]));
  rig.core.shell_requests.clear();
  auto outcome = rig.core.start_archive_open(std::move(request.archive), request.flag,
                                             std::move(request.password));
  if (std::holds_alternative<archive_outcome::Pending>(outcome)) {
    EXPECT_TRUE(rig.core.archive_job) << "an open that did not answer runs on its worker";
    outcome = rig.await_archive_open();
  }
  return outcome;
}

// Zips and 7z archives of three JPEGs: plain, and encrypted with "secret" (ZipCrypto, WinZip
// AES, 7z with its names hidden too), a second zip with the same password and an archive
// holding no picture.
class Archives : public ::testing::Test {
 protected:
  Archives() {
    testing::make_jpegs({dir / "src/a.jpg", dir / "src/b.jpg", dir / "src/c.jpg"});
    testing::write_file(dir / "src/readme.txt", "no picture");
    const std::string in = "cd " + testing::shell_quote(dir / "src") + " && ";
    EXPECT_TRUE(testing::run_quietly(
        in + "zip -q -0 ../plain.zip a.jpg b.jpg c.jpg && zip -q -P secret ../locked.zip a.jpg " +
        "b.jpg c.jpg && zip -q -P secret ../locked2.zip a.jpg && zip -q ../nothing.zip " +
        "readme.txt && 7zz a -bd -psecret -mhe=on ../locked.7z a.jpg b.jpg && " +
        "7zz a -bd -tzip -mem=AES256 -psecret ../aes.zip a.jpg b.jpg && cp ../plain.zip ../plain.dat"));
  }

  // What the shell does with an OpenArchive request.
  ArchiveOpenOutcome run_open_request() { return answer_open_request(rig); }

  // The Password Required dialog's answer, as the dialog window hands it to the core.
  void type_password(std::string password) {
    rig.core.handle_event(event::Dialog{dialog::PasswordEntered{SecureString(password)}});
  }

  testing::TestFolder dir;
  OpenRig rig;
};

TEST_F(Archives, AZipWithNoPasswordToTryOpensAtOnceWithoutTheProgressDialog) {
  const auto outcome = rig.core.start_archive_open(dir / "plain.zip", 0, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<archive_outcome::Opened>(outcome));
  EXPECT_FALSE(rig.core.archive_job);
  EXPECT_FALSE(rig.core.archive_open_progress());
  EXPECT_FALSE(rig.core.listing_job.busy().started) << "the open is over";
  EXPECT_EQ(rig.core.item_count(), 3u);
  EXPECT_EQ(rig.core.archive_scope->folder, "");

  // A name with no archive extension opens as a zip.
  const auto dat = rig.core.start_archive_open(dir / "plain.dat", 0, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<archive_outcome::Opened>(dat));
  EXPECT_EQ(rig.core.source->archive_path(), dir / "plain.dat");
}

// An archive whose name lies about its kind opens by what its first bytes say; a file whose
// bytes name no kind is read as its name says.
TEST_F(Archives, ANameThatLiesAboutTheKindGivesWayToTheFilesBytes) {
  const std::string in = "cd " + testing::shell_quote(dir / "src") + " && ";
  ASSERT_TRUE(testing::run_quietly(
      in + "cp ../plain.zip ../zip.cbr && cp ../plain.zip ../zip.rar && 7zz a -bd ../plain.7z " +
      "a.jpg b.jpg && cp ../plain.7z ../7z.zip && cp ../plain.7z ../7z.cbr && tar -czf " +
      "../tar.cbz a.jpg && tar -cJf ../tar.rar a.jpg b.jpg c.jpg && tar -cf ../tar.7z a.jpg && " +
      "cp readme.txt ../text.rar"));
  const std::pair<const char*, std::uint64_t> named[] = {
      {"zip.cbr", 3}, {"zip.rar", 3}, {"7z.zip", 2}, {"7z.cbr", 2},
      {"tar.cbz", 1}, {"tar.rar", 3}, {"tar.7z", 1},
  };
  for (const auto& [name, items] : named) {
    SCOPED_TRACE(name);
    rig.core.open_launch_target(
        rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {dir / name}, {}});
    const auto outcome = run_open_request();
    ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(outcome));
    EXPECT_EQ(rig.core.source->archive_path(), dir / name);
    EXPECT_EQ(rig.core.item_count(), items);
  }
  rig.core.open_launch_target(
      rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {dir / "text.rar"}, {}});
  const auto text = run_open_request();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Failed>(text));
  EXPECT_EQ(std::get<archive_outcome::Failed>(text).error.kind, ArchiveErrorKind::Corrupt);
}

// A compressed tar cut at half (a download that stopped) opens with the members read before
// the cut, the member the cut falls in read as cut off, and a toast that says the archive is
// damaged; cut before its first member it cannot be opened.
TEST_F(Archives, ACompressedTarCutShortShowsTheMembersBeforeTheCut) {
  std::mt19937 noise(5);
  std::vector<std::vector<std::uint8_t>> members;
  fs::create_directories(dir / "cut");
  for (int i = 0; i < 100; ++i) {
    std::vector<std::uint8_t> bytes(20'000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(noise());
    testing::write_bytes(dir / fmt::format("cut/p{:03}.jpg", i), bytes);
    members.push_back(std::move(bytes));
  }
  const std::string in = "cd " + testing::shell_quote(dir / "cut") + " && ";
  ASSERT_TRUE(testing::run_quietly(in + "tar -czf ../whole.tar.gz p*.jpg && tar -cJf " +
                                   "../whole.tar.xz p*.jpg && tar -cjf ../whole.tar.bz2 p*.jpg " +
                                   "&& tar --zstd -cf ../whole.tar.zst p*.jpg"));
  for (const char* kind : {"gz", "xz", "bz2", "zst"}) {
    SCOPED_TRACE(kind);
    const fs::path whole = dir / fmt::format("whole.tar.{}", kind);
    const fs::path half = dir / fmt::format("half.tar.{}", kind);
    fs::copy_file(whole, half);
    fs::resize_file(half, fs::file_size(whole) / 2);
    rig.core.open_launch_target(
        rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {half}, {}});
    ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(run_open_request()));
    const std::uint64_t count = rig.core.item_count();
    EXPECT_GE(count, 30u);
    EXPECT_LT(count, 100u);
    for (std::uint64_t i = 0; i + 1 < count; ++i) {
      EXPECT_EQ(rig.core.source->read(i).value(), members[i]) << i;
    }
    // The cut falls in a member's data or, rarely, in a header after the last member listed.
    if (auto last = rig.core.source->read(count - 1); last) {
      EXPECT_EQ(*last, members[count - 1]);
    } else {
      EXPECT_EQ(last.error().text(), rk::source::source_texts::kEntryCutOff);
    }
    ASSERT_TRUE(rig.core.toast);
    EXPECT_EQ(rig.core.toast->text, kDamagedArchiveToast);
    rig.core.toast.reset();

    fs::resize_file(half, 20);
    rig.core.open_launch_target(
        rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {half}, {}});
    const auto nothing = run_open_request();
    ASSERT_TRUE(std::holds_alternative<archive_outcome::Failed>(nothing));
    EXPECT_EQ(std::get<archive_outcome::Failed>(nothing).error.kind, ArchiveErrorKind::Corrupt);
  }
}

TEST_F(Archives, ScriptedPasswordsReopenUntilTheRightOneAndItIsRemembered) {
  rig.core.open_launch_target(
      rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {dir / "locked.zip"}, {}});
  auto outcome = run_open_request();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(outcome));
  EXPECT_FALSE(std::get<archive_outcome::NeedsPassword>(outcome).wrong);
  ASSERT_TRUE(rig.core.password_archive);
  EXPECT_EQ(rig.core.password_archive->path, dir / "locked.zip");

  // A wrong password asks again, marked as wrong; it goes to the worker, never checked here.
  type_password("wrong");
  EXPECT_TRUE(std::holds_alternative<shell::MarkDialogBusy>(rig.core.shell_requests.front()));
  outcome = run_open_request();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(outcome));
  EXPECT_TRUE(std::get<archive_outcome::NeedsPassword>(outcome).wrong);
  EXPECT_TRUE(remembered(rig.core).empty());

  type_password("secret");
  outcome = run_open_request();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(outcome));
  EXPECT_FALSE(rig.core.password_archive);
  EXPECT_EQ(rig.core.item_count(), 3u);
  EXPECT_EQ(remembered(rig.core), std::vector<std::string>{"secret"});

  // The next archive with that password opens without asking, on the worker.
  rig.core.open_launch_target(
      rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {dir / "locked2.zip"}, {}});
  outcome = run_open_request();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(outcome));
  EXPECT_EQ(rig.core.source->archive_path(), dir / "locked2.zip");
  EXPECT_EQ(remembered(rig.core), std::vector<std::string>{"secret"});
}

TEST_F(Archives, AnEncrypted7zAsksAndOpensWithTheTypedPassword) {
  rig.core.open_launch_target(
      rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {dir / "locked.7z"}, {}});
  auto outcome = run_open_request();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(outcome));
  type_password("secret");
  outcome = run_open_request();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(outcome));
  EXPECT_EQ(rig.core.item_count(), 2u);
  EXPECT_EQ(remembered(rig.core), std::vector<std::string>{"secret"});
}

// Whatever the encryption, an empty password is a wrong one: the prompt asks again.
TEST_F(Archives, AnEmptyPasswordIsTriedButNeverRemembered) {
  for (const char* name : {"locked.zip", "aes.zip", "locked.7z"}) {
    SCOPED_TRACE(name);
    rig.core.password_archive = PasswordArchive{dir / name, 0};
    type_password("");
    const auto outcome = run_open_request();
    ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(outcome));
    EXPECT_TRUE(std::get<archive_outcome::NeedsPassword>(outcome).wrong);
    EXPECT_TRUE(remembered(rig.core).empty());
  }
  // The AES zip opens with its password all the same.
  rig.core.password_archive = PasswordArchive{dir / "aes.zip", 0};
  type_password("secret");
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(run_open_request()));
  EXPECT_EQ(rig.core.source->archive_path(), dir / "aes.zip");
  EXPECT_EQ(rig.core.item_count(), 2u);
}

TEST_F(Archives, AnArchiveWithoutPicturesFailsAsEmptyAndKeepsItsPassword) {
  rig.core.remembered_passwords.remember("other");
  const auto outcome =
      rig.core.start_archive_open(dir / "nothing.zip", 0, SecureString("typed-for-empty"));
  const auto failed = std::get_if<archive_outcome::Failed>(&outcome);
  const auto answered = failed ? outcome : rig.await_archive_open();
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Failed>(answered));
  EXPECT_EQ(std::get<archive_outcome::Failed>(answered).error.kind, ArchiveErrorKind::Empty);
  EXPECT_EQ(remembered(rig.core), (std::vector<std::string>{"typed-for-empty", "other"}));
  EXPECT_EQ(rig.core.item_count(), 0u) << "a failed open changes nothing";
}

TEST_F(Archives, ProgressShowsAfterHalfASecondAndCancelStopsTheOpen) {
  rig.core.remembered_passwords.remember("secret");  // remembered passwords: on the worker
  const Instant started = rig.core.frame_time;
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Pending>(
      rig.core.start_archive_open(dir / "locked.zip", 0, std::nullopt)));
  auto progress = rig.core.archive_open_progress();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->label, "locked.zip");
  EXPECT_FALSE(progress->show);
  rig.core.frame_time = started + std::chrono::nanoseconds(499'999'999);
  EXPECT_FALSE(rig.core.archive_open_progress()->show);
  rig.core.frame_time = started + std::chrono::milliseconds(500);
  progress = rig.core.archive_open_progress();
  EXPECT_TRUE(progress->show);
  EXPECT_GE(progress->fraction, 0.0f);
  EXPECT_LE(progress->fraction, 1.0f);

  // Cancel on the Opening Archive dialog: the request the shell carries out stops the job.
  const auto shared = rig.core.archive_job->progress;
  rig.core.handle_event(event::Dialog{dialog::ArchiveOpenCancelled{}});
  ASSERT_FALSE(requests_of<shell::CancelArchiveOpen>(rig.core.shell_requests).empty());
  rig.core.cancel_archive_open();
  EXPECT_TRUE(shared->cancelled.load());
  EXPECT_FALSE(rig.core.archive_job);
  EXPECT_FALSE(rig.core.archive_open_progress());
  EXPECT_TRUE(std::holds_alternative<archive_outcome::Pending>(rig.core.poll_archive_open()));
  EXPECT_EQ(rig.core.item_count(), 0u);
  EXPECT_EQ(remembered(rig.core), std::vector<std::string>{"secret"});
}

TEST_F(Archives, ATypedPasswordCancelledMidwayIsNotRemembered) {
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Pending>(
      rig.core.start_archive_open(dir / "locked.zip", 0, SecureString("secret"))));
  rig.core.archive_job->progress->bytes_read = 100;
  rig.core.cancel_archive_open();
  EXPECT_TRUE(remembered(rig.core).empty());
}

TEST_F(Archives, AListingStartedMeanwhileSupersedesTheOpen) {
  rig.core.remembered_passwords.remember("secret");
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Pending>(
      rig.core.start_archive_open(dir / "locked.zip", 0, std::nullopt)));
  rig.core.open_path(dir / "src");
  rig.run_listing();
  EXPECT_FALSE(rig.core.archive_job);
  EXPECT_TRUE(std::holds_alternative<archive_outcome::Pending>(rig.core.poll_archive_open()));
  EXPECT_EQ(rig.core.item_count(), 3u);
  EXPECT_EQ(rig.core.current_folder, dir / "src");
}

rk::source::OpenPlan archive_plan(const fs::path& archive) {
  return rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {archive}, {}};
}

// The name of the item shown first.
std::string current_name(const OpenRig& rig) {
  return std::string(rig.core.source->item_name(rig.core.playlist.current));
}

// --start-at, --reverse and --shuffle choose where the launch's archive starts, as they do for a
// launch's folder; an archive opened later starts at its first item.
TEST_F(Archives, TheLaunchsStartChoicesApplyToTheLaunchsArchiveAlone) {
  std::vector<fs::path> pictures;
  for (char c = 'a'; c <= 'l'; ++c)
    pictures.push_back(dir / "album" / "in" / fmt::format("{}.jpg", c));
  testing::make_jpegs(pictures);
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir / "album") +
                                   " && zip -q -0 -r ../album.zip in"));
  struct Case {
    const char* what;
    rk::cli::ViewerOverrides launch;
    std::optional<std::string> starts_at;  // none: a random item
  };
  using testing::launch_with;
  const Case cases[] = {
      {"--start-at 3", launch_with([](auto& l) { l.start_at = rk::cli::StartAtIndex{3}; }),
       "in/c.jpg"},
      {"--start-at E.JPG", launch_with([](auto& l) { l.start_at = rk::cli::StartAtName{"E.JPG"}; }),
       "in/e.jpg"},
      {"--reverse", launch_with([](auto& l) { l.reverse = true; }), "in/l.jpg"},
      {"--shuffle", launch_with([](auto& l) { l.shuffle = true; }), std::nullopt},
      {"--shuffle --reverse", launch_with([](auto& l) { l.shuffle = l.reverse = true; }),
       std::nullopt},
  };
  for (const Case& c : cases) {
    OpenRig launched;
    AppCore& core = launched.core;
    core.apply_overrides(c.launch);
    if (c.starts_at) {
      core.open_launch_archive(archive_plan(dir / "album.zip"));
      ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(answer_open_request(launched)))
          << c.what;
      ASSERT_EQ(core.item_count(), 12u) << c.what;
      EXPECT_EQ(current_name(launched), *c.starts_at) << c.what;
      EXPECT_EQ(core.displayed, core.playlist.current) << c.what;
    } else {
      // The first of a fresh random order: launched again and again, not always the first item
      // (twelve items, eight launches: all on the first one by chance once in 400 million).
      bool moved = false;
      for (int launch = 0; launch < 8 && !moved; ++launch) {
        core.open_launch_archive(archive_plan(dir / "album.zip"));
        ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(answer_open_request(launched)))
            << c.what;
        moved = core.playlist.current != 0;
      }
      EXPECT_TRUE(moved) << c.what << ": every launch started at the first item";
    }

    core.open_launch_target(archive_plan(dir / "plain.zip"));
    ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(answer_open_request(launched)));
    EXPECT_EQ(current_name(launched), "a.jpg") << c.what << ": a later archive starts at its first";
  }
}

// The launch's archive asks for its password first; the open with the typed one still starts
// where the launch said. Given up and opened again later, it starts at its first item.
TEST_F(Archives, TheLaunchsArchiveKeepsItsStartThroughThePasswordPrompt) {
  rk::cli::ViewerOverrides launch;
  launch.start_at = rk::cli::StartAtIndex{3};
  rig.core.apply_overrides(launch);
  rig.core.open_launch_archive(archive_plan(dir / "locked.zip"));
  ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(run_open_request()));
  type_password("wrong");
  ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(run_open_request()));
  type_password("secret");
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(run_open_request()));
  EXPECT_EQ(current_name(rig), "c.jpg");

  OpenRig later;
  later.core.apply_overrides(launch);
  later.core.open_launch_archive(archive_plan(dir / "locked.7z"));
  ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(answer_open_request(later)));
  later.core.handle_event(event::Dialog{dialog::PasswordCancelled{}});
  later.core.shell_requests.clear();
  later.core.open_launch_target(archive_plan(dir / "locked.7z"));
  ASSERT_TRUE(std::holds_alternative<archive_outcome::NeedsPassword>(answer_open_request(later)));
  later.core.handle_event(event::Dialog{dialog::PasswordEntered{SecureString("secret")}});
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(answer_open_request(later)));
  EXPECT_EQ(later.core.playlist.current, 0u) << "opened again by the user: its own start";
}

TEST_F(Archives, ATooSmallMemoryBudgetIsToldInSizes) {
  testing::ScopedEnv budget("RK_ARCHIVE_RAM_BUDGET", "1k");
  const auto outcome = rig.core.start_archive_open(dir / "locked.7z", 0, SecureString("secret"));
  const auto answered = std::holds_alternative<archive_outcome::Pending>(outcome)
                            ? rig.await_archive_open()
                            : outcome;
  const auto* failed = std::get_if<archive_outcome::Failed>(&answered);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error.kind, ArchiveErrorKind::TooLarge);
  EXPECT_TRUE(archive_error_message(failed->error)
                  .starts_with("You have insufficient memory to open this archive. It needs at "
                               "least "));
  EXPECT_TRUE(archive_error_message(failed->error).ends_with(", but only 0 MB is available."));
}

TEST(ArchiveErrorMessage, EveryErrorHasItsSentence) {
  struct Case {
    ArchiveError error;
    const char* text;
  };
  const Case cases[] = {
      {ArchiveError::too_large(3'500'000'000, 80'000'000),
       "You have insufficient memory to open this archive. It needs at least 3.5 GB, but only "
       "80 MB is available."},
      {ArchiveError::too_large(100'000'000, 99'999'999),
       "You have insufficient memory to open this archive. It needs at least 0.1 GB, but only "
       "100 MB is available."},
      {ArchiveError::of(ArchiveErrorKind::OutOfMemory),
       "Ran out of memory while loading this archive."},
      {ArchiveError::of(ArchiveErrorKind::Corrupt),
       "This archive cannot be opened. It may be damaged or use unsupported compression."},
      {ArchiveError::of(ArchiveErrorKind::PasswordRequired), "This archive is password protected."},
      {ArchiveError::of(ArchiveErrorKind::Empty), "This archive has no images to show."},
      {ArchiveError::empty(1),
       "This archive has no images to show. 1 file over 1 GB was left out."},
      {ArchiveError::empty(4),
       "This archive has no images to show. 4 files over 1 GB were left out."},
      {ArchiveError::of(ArchiveErrorKind::Cancelled), "Archive open cancelled."},
  };
  for (const Case& c : cases) EXPECT_EQ(archive_error_message(c.error), c.text);
}

// Archives made by zip, tar with zstd and 7zz, each holding a picture and a member of 1 GiB and
// one byte of zeros (past the most an item may be), and as many holding the large member alone,
// opened as the shell opens them: the user is told what was left out.
TEST(OversizedMembers, TheUserIsToldOfMembersLeftOutForTheirSize) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "in/a.jpg"});
  // The zeros are written sparse where the tool allows, and packed side by side.
  ASSERT_TRUE(testing::run_quietly(
      "cd " + testing::shell_quote(dir / "in") +
      " && truncate -s 1073741825 big.jpg && { "
      "(zip -q -1 ../mixed.zip a.jpg big.jpg && cp ../mixed.zip ../big.zip && "
      "zip -q -d ../big.zip a.jpg) & "
      "(tar cf - a.jpg big.jpg | cp --sparse=always /dev/stdin ../mixed.tar) & "
      "(tar cf - big.jpg | cp --sparse=always /dev/stdin ../big.tar) & "
      "(tar cf - a.jpg big.jpg | zstd -1 -q -o ../mixed.tar.zst) & "
      "(7zz a -bd -mx=1 -ms=off ../big.7z big.jpg && cp ../big.7z ../mixed.7z && "
      "7zz a -bd -ms=off ../mixed.7z a.jpg) & wait; }"));
  OpenRig rig;
  const auto open = [&](const char* name) {
    const auto outcome = rig.core.start_archive_open(dir / name, 0, std::nullopt);
    return std::holds_alternative<archive_outcome::Pending>(outcome) ? rig.await_archive_open()
                                                                     : outcome;
  };
  for (const char* name : {"mixed.zip", "mixed.tar", "mixed.tar.zst", "mixed.7z"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir / name));
    rig.core.toast.reset();
    ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(open(name)));
    EXPECT_EQ(rig.core.item_count(), 1u);
    EXPECT_EQ(rig.toast(), "1 file over 1 GB left out");
  }
  // Nothing left to show: the message says why.
  for (const char* name : {"big.zip", "big.tar", "big.7z"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir / name));
    const auto outcome = open(name);
    const auto* failed = std::get_if<archive_outcome::Failed>(&outcome);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind, ArchiveErrorKind::Empty);
    EXPECT_EQ(archive_error_message(failed->error),
              "This archive has no images to show. 1 file over 1 GB was left out.");
  }
}

TEST(ArchiveCard, AnArchiveItemOfAListingShowsItsCardAndPlayOpensIt) {
  OpenRig rig(testing::opened_paths({"/p/holiday.zip", "/p/photo.jpg", "/p/old.tar.gz"}, "/p"));
  auto& core = rig.core;
  rig.at(0);
  EXPECT_FALSE(core.archive_open_hint()) << "not before it is on screen";
  core.presented_epoch = core.epoch;
  EXPECT_EQ(core.archive_open_hint(), (ArchiveCard{"holiday.zip", "ZIP Archive", "P"}));
  rig.at(2);
  core.presented_epoch = core.epoch;
  EXPECT_EQ(core.archive_open_hint()->label, "TAR.GZ Archive");

  core.shell_requests.clear();
  core.run_action(Action::PlayPause);
  const auto opens = requests_of<shell::OpenArchive>(core.shell_requests);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]->archive, fs::path("/p/old.tar.gz"));

  rig.at(1);
  EXPECT_FALSE(core.archive_open_hint());
}

}  // namespace
}  // namespace rk::app
