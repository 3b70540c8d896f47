// Opening paths and moving between folders over a real temporary tree: a file opens as its
// folder's listing, steps inside a list of several folders, the disk search beside a single
// folder (with its 64-sibling limit), archives beside folders, archive folder mode and the
// parent folder.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rk-app-core/commands/open_test_support.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/item_text.h"
#include "rk-app-core/engine/open_plan.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using fs::path;
using testing::OpenRig;
using testing::requests_of;

constexpr const char* kNoMoreFolders = "No more folders";
constexpr const char* kNoMoreWithImages = "No more folders with images";

// The paths of a list, as a listing's snapshot would carry them.
rk::source::OpenedSource listed(std::vector<path> paths, path folder) {
  return testing::opened_paths(std::move(paths), std::move(folder));
}

// Zips `members` (paths relative to `from`) into `archive` with the zip tool.
void zip_members(const path& from, const path& archive, const std::string& members,
                 const std::string& options = "-q -0") {
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(from) + " && zip " + options + " " +
                                   testing::shell_quote(archive) + " " + members))
      << "zip failed for " << archive;
}

void seven_zip(const path& from, const path& archive, const std::string& members) {
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(from) + " && 7zz a -bd " +
                                   testing::shell_quote(archive) + " " + members))
      << "7zz failed for " << archive;
}

TEST(OpeningPaths, AFileOpensAsItsFolderWithTheFileCurrent) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "b/one.jpg", dir / "b/three.jpg", dir / "b/two.jpg"});
  OpenRig rig;
  rig.core.parent_opened = dir.path();
  rig.core.open_launch_target(plan_open_request(launch::Files{{dir / "b/three.jpg"}}));
  EXPECT_FALSE(rig.core.parent_opened) << "every open forgets the folder climbed to";
  const auto scans = requests_of<shell::StartScan>(rig.core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<path>{dir / "b"});
  EXPECT_EQ(scans[0]->plan.focus, dir / "b/three.jpg");
  EXPECT_EQ(rig.core.item_count(), 0u) << "nothing changes until the listing answers";

  rig.run_listing();
  EXPECT_EQ(rig.core.item_count(), 3u);
  EXPECT_EQ(rig.current_path(), dir / "b/three.jpg");

  // A folder is listed from its own start; two files are listed at once, without a listing.
  rig.core.open_path(dir / "b");
  EXPECT_FALSE(requests_of<shell::StartScan>(rig.core.shell_requests).back()->plan.focus);
  rig.core.shell_requests.clear();
  rig.core.open_launch_target(
      plan_open_request(launch::Files{{dir / "b/two.jpg", dir / "b/one.jpg"}}));
  EXPECT_TRUE(requests_of<shell::StartScan>(rig.core.shell_requests).empty());
  ASSERT_EQ(rig.core.item_count(), 2u);
  EXPECT_EQ(rig.core.source->item_path(0), dir / "b/two.jpg");
}

// A dropped or chosen selection of nothing the viewer shows is not dropped without a word: its
// first file is the one item, whose load says why.
TEST(OpeningPaths, ASelectionWithNothingSupportedIsItsFirstFileWithTheReason) {
  testing::TestFolder dir;
  testing::write_file(dir / "notes.txt", "text");
  testing::write_file(dir / "more.txt", "text");
  OpenRig rig(listed({"/p/a.jpg"}, "/p"));
  rig.core.open_launch_target(
      plan_open_request(launch::Files{{dir / "notes.txt", dir / "more.txt"}}));
  ASSERT_EQ(rig.core.item_count(), 1u);
  EXPECT_EQ(rig.core.source->item_path(0), dir / "notes.txt");
  const std::atomic<bool> cancel{false};
  const auto loaded = load_item_image(*rig.core.source, 0, std::nullopt, false, cancel);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(decode_error_text(loaded.error()), "Not a picture, video or archive: notes.txt");
  EXPECT_EQ(rig.toast(), "");
}

TEST(OpeningPaths, AnEmptyListingSaysSoOnlyWhileSomethingIsShown) {
  testing::TestFolder dir;
  fs::create_directories(dir / "empty");
  OpenRig shown(listed({"/p/a.jpg"}, "/p"));
  shown.core.open_path(dir / "empty");
  shown.run_listing();
  EXPECT_EQ(shown.toast(), "No images in \u201cempty\u201d");
  shown.core.toast_empty_folder("");
  EXPECT_EQ(shown.toast(), "No images in \u201cthat folder\u201d");

  OpenRig blank;
  blank.core.open_path(dir / "empty");
  blank.run_listing();
  EXPECT_EQ(blank.toast(), "");
}

// Every newly opened folder is listed as the settings say, whichever way it was opened: a row
// of the folder tree, the next folder or the parent (open_path), a dropped folder, a file
// picked in the open dialog (its folder listed).
TEST(OpeningPaths, EveryNewlyOpenedFolderIsListedAsTheSettingsSay) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "top/1.jpg", dir / "top/sub/2.jpg"});
  struct Opener {
    const char* what;
    void (*open)(AppCore&, const path&);
  };
  const Opener openers[] = {
      {"open_path", [](AppCore& core, const path& top) { core.open_path(top); }},
      {"a dropped folder",
       [](AppCore& core, const path& top) {
         core.open_launch_target(plan_open_request(launch::Folder{top}));
       }},
      {"a picked file",
       [](AppCore& core, const path& top) {
         core.open_launch_target(plan_open_request(launch::Files{{top / "1.jpg"}}));
       }},
  };
  for (const Opener& opener : openers) {
    for (const bool recursive : {false, true}) {
      OpenRig rig;
      rig.core.settings.recursive = recursive;
      opener.open(rig.core, dir / "top");
      const auto scans = requests_of<shell::StartScan>(rig.core.shell_requests);
      ASSERT_EQ(scans.size(), 1u) << opener.what;
      EXPECT_EQ(scans[0]->plan.recursive, recursive) << opener.what;
      rig.run_requested_listing();
      EXPECT_EQ(rig.core.item_count(), recursive ? 2u : 1u) << opener.what << " " << recursive;
      EXPECT_EQ(rig.core.recursive, recursive) << opener.what;
    }
  }
}

// --start-at, --reverse and --shuffle choose where the launch's own listing starts; a folder
// dropped later, or a file picked in the dialog, opens where it says.
TEST(OpeningPaths, TheLaunchsStartChoicesApplyToTheLaunchsListingAlone) {
  testing::TestFolder dir;
  std::vector<path> launched, later;
  for (int i = 0; i < 5; ++i) launched.push_back(dir / "launch" / fmt::format("{}.jpg", i));
  for (int i = 0; i < 8; ++i) later.push_back(dir / "later" / fmt::format("{}.jpg", i));
  testing::make_jpegs(launched);
  testing::make_jpegs(later);
  struct Case {
    const char* what;
    rk::cli::ViewerOverrides launch;
    std::optional<std::uint64_t> starts_at;  // none: a random item
  };
  using testing::launch_with;
  const Case cases[] = {
      {"--start-at 3", launch_with([](auto& l) { l.start_at = rk::cli::StartAtIndex{3}; }), 2},
      {"--reverse", launch_with([](auto& l) { l.reverse = true; }), 4},
      {"--shuffle", launch_with([](auto& l) { l.shuffle = true; }), std::nullopt},
  };
  for (const Case& c : cases) {
    OpenRig rig;
    AppCore& core = rig.core;
    core.apply_overrides(c.launch);
    core.start_launch_listing(plan_open_request(launch::Folder{dir / "launch"}));
    rig.finish_listing();
    ASSERT_EQ(core.item_count(), 5u) << c.what;
    if (c.starts_at) {
      EXPECT_EQ(core.playlist.current, *c.starts_at) << c.what;
    }

    core.open_launch_target(plan_open_request(launch::Folder{dir / "later"}));
    rig.run_requested_listing();
    ASSERT_EQ(core.item_count(), 8u) << c.what;
    EXPECT_EQ(rig.current_path(), later[0]) << c.what << ": a dropped folder starts at its first";

    core.open_launch_target(plan_open_request(launch::Files{{later[5]}}));
    rig.run_requested_listing();
    EXPECT_EQ(rig.current_path(), later[5]) << c.what << ": a picked file is shown";
  }
}

// The launch's first picture is decoded on the main thread, so the window opens with it; a
// listing opened later (a folder tree row, the next folder, a drop) leaves its first picture to
// the decode pool while the picture before it stays up.
TEST(OpeningPaths, OnlyTheLaunchsFirstPictureIsDecodedOnTheMainThread) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "a/1.jpg", dir / "a/2.jpg", dir / "b/1.jpg", dir / "c/1.jpg"});
  OpenRig rig(rk::source::empty_start_source(), testing::real_decode_pool(2));
  AppCore& core = rig.core;
  core.start_launch_listing(plan_open_request(launch::Folder{dir / "a"}));
  rig.finish_listing();
  // Decoded on this thread and shown from the ring as its resident Fit.
  EXPECT_GE(rig.host->count(testing::RenderOp::UploadSlot), 1u);
  EXPECT_EQ(rig.host->presented(), core.ring.lookup(0, FitMode::Fit));
  EXPECT_TRUE(core.is_shown(0)) << "on screen before any decode result arrived";

  const auto later_opens = {
      +[](AppCore& c, const path& d) { c.open_path(d / "b"); },
      +[](AppCore& c, const path& d) {
        c.open_launch_target(plan_open_request(launch::Folder{d / "c"}));
      },
  };
  for (const auto open : later_opens) {
    rig.pump_until([&] { return !core.engine_busy(); });
    const std::size_t presents = rig.host->count(testing::RenderOp::PresentSlot);
    const std::size_t uploads = rig.host->count(testing::RenderOp::UploadSlot);
    open(core, dir.path());
    rig.run_requested_listing();
    EXPECT_EQ(rig.host->count(testing::RenderOp::UploadSlot), uploads)
        << "no decode on this thread";
    EXPECT_FALSE(core.is_shown(0)) << "the new list's first picture comes from the pool";
    rig.pump_until([&] { return core.is_shown(0); });
    EXPECT_GT(rig.host->count(testing::RenderOp::PresentSlot), presents);
  }
}

// RK_PERF's open marks, recorded as stages for --metrics too: from an open, or the launch's
// listing, until its first picture is on screen, and until every item of the list has landed.
TEST(OpeningPaths, AnOpenIsTimedToItsFirstPictureAndToEveryItemLoaded) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "a/1.jpg", dir / "b/1.jpg", dir / "b/2.jpg", dir / "b/3.jpg"});
  OpenRig rig(rk::source::empty_start_source(), testing::real_decode_pool(2));
  AppCore& core = rig.core;
  core.timing.enabled = true;   // as RK_PERF does at start-up
  core.metrics.enabled = true;  // --metrics
  const auto count = [&](std::string_view line) {
    const std::string log = rig.diagnostics();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  core.start_launch_listing(plan_open_request(launch::Folder{dir / "a"}));
  rig.finish_listing();
  rig.pump_until([&] { return !core.engine_busy(); });
  EXPECT_EQ(count("[perf] open->first-photo: "), 1u) << rig.diagnostics();
  EXPECT_EQ(count("[perf] open->all-cached (1 photos): "), 1u) << rig.diagnostics();

  core.open_path(dir / "b");
  rig.run_requested_listing();
  rig.pump_until([&] { return !core.engine_busy(); });
  EXPECT_EQ(count("[perf] open->first-photo: "), 2u) << rig.diagnostics();
  EXPECT_EQ(count("[perf] open->all-cached (3 photos): "), 1u) << rig.diagnostics();
  EXPECT_EQ(core.metrics.stages[stage::kOpenToFirstPhoto].size(), 2u);
  EXPECT_EQ(core.metrics.stages[stage::kOpenToAllCached].size(), 2u);
}

// Page Down beside a single folder: the search runs on its worker, and every tick asks to be
// woken again until its answer is in and the next folder's listing asked for.
TEST(FolderSearch, TheTickKeepsPollingUntilTheSearchAnswers) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "a/1.jpg", dir / "b/2.jpg"});
  OpenRig rig(rk::source::empty_start_source(), testing::real_decode_pool(2));
  AppCore& core = rig.core;
  core.refresh_period = std::chrono::milliseconds(16);
  // One pass of the loop: the scan polled, then the tick; the wake-up the tick asked for.
  const auto pass = [&]() -> std::optional<Instant> {
    core.shell_requests.clear();
    core.poll_scan();
    core.handle_event(event::Tick{std::chrono::steady_clock::now()});
    const auto wake = requests_of<shell::SetWakeDeadline>(core.shell_requests);
    return wake.empty() ? std::nullopt : wake.back()->at;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  core.start_launch_listing(plan_open_request(launch::Folder{dir / "a"}));
  while (pass()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the launch never settled";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(core.is_shown(0));

  const KeyChord page_down{false, false, false, false, KeyCode::PageDown};
  ASSERT_EQ(core.keymap.action_for_chord(page_down), Action::NextFolder);
  core.handle_event(event::KeyDown{false, false, false, false, false, KeyCode::PageDown});
  ASSERT_TRUE(core.folder_job.has_job());
  while (true) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the search never answered";
    const auto wake = pass();
    const auto scans = requests_of<shell::StartScan>(core.shell_requests);
    if (!scans.empty()) {
      EXPECT_EQ(scans.back()->plan.paths, std::vector<path>{dir / "b"});
      break;
    }
    ASSERT_TRUE(wake) << "the loop would sleep with the search out";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Page Down and Page Up through the keys and the tick over top/{a,b,c/deep}, listed
// recursively: c holds its pictures one level down, so its list is the single folder c/deep,
// and the step beside it searches the siblings of c, the folder that was opened, not those of
// c/deep (it has none).
TEST(FolderSearch, AFolderWhosePicturesLieOneLevelDownStepsBesideItself) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "top/a/1.jpg", dir / "top/b/1.jpg", dir / "top/b/2.jpg",
                       dir / "top/c/deep/1.jpg", dir / "top/c/deep/2.jpg"});
  OpenRig rig(rk::source::empty_start_source(), testing::real_decode_pool(2));
  AppCore& core = rig.core;
  core.settings.recursive = true;
  core.settings.show_archives = false;
  core.start_launch_listing(plan_open_request(launch::Folder{dir / "top/a"}));
  rig.finish_listing();
  ASSERT_EQ(core.item_count(), 1u);

  // One key press, then the tick until the search has answered: the folder it asked to list.
  const auto step = [&](KeyCode key) -> std::optional<path> {
    core.shell_requests.clear();
    core.toast.reset();
    core.handle_event(event::KeyDown{false, false, false, false, false, key});
    core.handle_event(event::KeyUp{key});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (core.folder_job.has_job()) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      core.handle_event(event::Tick{std::chrono::steady_clock::now()});
    }
    const auto scans = requests_of<shell::StartScan>(core.shell_requests);
    if (scans.empty()) return std::nullopt;
    const path folder = scans.back()->plan.paths.front();
    rig.run_requested_listing();
    return folder;
  };
  EXPECT_EQ(step(KeyCode::PageDown), dir / "top/b");
  EXPECT_EQ(step(KeyCode::PageDown), dir / "top/c");
  ASSERT_EQ(core.item_count(), 2u);
  ASSERT_EQ(rig.current_path(), dir / "top/c/deep/1.jpg");
  EXPECT_EQ(step(KeyCode::PageUp), dir / "top/b") << rig.toast();
  EXPECT_EQ(step(KeyCode::PageDown), dir / "top/c");
  EXPECT_EQ(step(KeyCode::PageDown), std::nullopt);
  EXPECT_EQ(rig.toast(), kNoMoreWithImages);
  EXPECT_EQ(rig.current_path(), dir / "top/c/deep/1.jpg");
}

// A recursive listing of a, b and c, two or three items each.
class RecursiveList : public ::testing::Test {
 protected:
  RecursiveList()
      : rig(listed({"/r/a/1.jpg", "/r/a/2.jpg", "/r/b/1.jpg", "/r/b/2.jpg", "/r/c/1.jpg",
                    "/r/c/2.jpg", "/r/c/3.jpg"},
                   "/r")) {}
  OpenRig rig;
};

TEST_F(RecursiveList, StepsLandOnTheFirstItemOfTheNeighbouringFolder) {
  struct Case {
    std::uint64_t from;
    std::int32_t direction;
    std::uint64_t lands;
  };
  const Case cases[] = {{0, 1, 2}, {1, 1, 2}, {3, 1, 4}, {6, -1, 2}, {4, -1, 2}, {3, -1, 0}};
  for (const Case& c : cases) {
    rig.at(c.from);
    rig.core.step_folder(c.direction);
    EXPECT_EQ(rig.core.playlist.current, c.lands) << c.from << " by " << c.direction;
    EXPECT_EQ(rig.core.target, c.lands);
  }
}

TEST_F(RecursiveList, TheListsEndSaysNoMoreFoldersWithoutSearchingTheDisk) {
  for (const auto& [from, direction] : {std::pair{5ull, 1}, std::pair{1ull, -1}}) {
    rig.at(from);
    rig.core.toast.reset();
    rig.core.step_folder(direction);
    EXPECT_EQ(rig.core.playlist.current, from);
    EXPECT_EQ(rig.toast(), kNoMoreFolders);
    EXPECT_FALSE(rig.core.folder_job.has_job());
  }
}

TEST(FolderSearch, ANextFolderWithImagesIsFoundBesideTheFolderAndListed) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "a/1.jpg", dir / "c/1.jpg", dir / "c/deep/2.jpg"});
  fs::create_directories(dir / "b");  // no images: skipped
  fs::create_directories(dir / ".hidden");
  testing::make_jpegs({dir / ".hidden/x.jpg"});
  OpenRig rig(listed({dir / "a/1.jpg"}, dir / "a"));
  rig.core.settings.show_archives = false;
  rig.core.settings.recursive = false;  // c is listed without c/deep
  rig.at(0);
  rig.core.step_folder(1);
  ASSERT_TRUE(rig.core.folder_job.has_job());
  rig.finish_folder_search();
  const auto scans = requests_of<shell::StartScan>(rig.core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<path>{dir / "c"});
  rig.run_listing();
  EXPECT_EQ(rig.core.current_folder, dir / "c");

  // Back from c: b has nothing, a has.
  rig.core.step_folder(-1);
  rig.finish_folder_search();
  const auto back = requests_of<shell::StartScan>(rig.core.shell_requests);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->plan.paths, std::vector<path>{dir / "a"});
  // Nothing before a.
  rig.run_listing();
  rig.core.step_folder(-1);
  rig.finish_folder_search();
  EXPECT_EQ(rig.toast(), kNoMoreWithImages);
  EXPECT_TRUE(requests_of<shell::StartScan>(rig.core.shell_requests).empty());
}

TEST(FolderSearch, SeventyEmptySiblingsEndTheSearchAfterSixtyFourSkipped) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "m_start/x.jpg", dir / "z_pictures/y.jpg"});
  for (int i = 0; i < 70; ++i) fs::create_directories(dir / fmt::format("n{:02}", i));
  OpenRig rig(listed({dir / "m_start/x.jpg"}, dir / "m_start"));
  rig.at(0);
  rig.core.step_folder(1);
  rig.finish_folder_search();
  EXPECT_EQ(rig.toast(), kNoMoreWithImages);
  EXPECT_TRUE(requests_of<shell::StartScan>(rig.core.shell_requests).empty());

  // With sixty of them gone the folder after them is reached.
  for (int i = 0; i < 10; ++i) fs::remove(dir / fmt::format("n{:02}", i));
  rig.core.step_folder(1);
  rig.finish_folder_search();
  const auto scans = requests_of<shell::StartScan>(rig.core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<path>{dir / "z_pictures"});
}

TEST(FolderSearch, AnAnswerForAFolderLeftMeanwhileIsIgnored) {
  testing::TestFolder dir;
  testing::make_jpegs({dir / "a/1.jpg", dir / "b/1.jpg"});
  OpenRig rig(listed({dir / "a/1.jpg"}, dir / "a"));
  rig.at(0);
  rig.core.step_folder(1);
  // The user moved on to another folder before the answer came.
  rig.core.source = rk::source::path_list_source({"/elsewhere/2.jpg"});
  rig.finish_folder_search();
  EXPECT_TRUE(requests_of<shell::StartScan>(rig.core.shell_requests).empty());
  EXPECT_EQ(rig.toast(), "");
}

// Archives beside folders: with show_archives on they count as folders (opened as archives), in
// the name order that ignores case; from the top of an archive only archives count.
class ArchivesBeside : public ::testing::Test {
 protected:
  ArchivesBeside() {
    testing::make_jpegs(
        {dir / "src/p.jpg", dir / "src/q/r.jpg", dir / "Alpha/1.jpg", dir / "b_folder/1.jpg"});
    zip_members(dir / "src", dir / "Alpha.zip", "p.jpg q/r.jpg");
    seven_zip(dir / "src", dir / "beta.7z", "p.jpg");
    zip_members(dir / "src", dir / "Gamma.zip", "p.jpg", "-q -0 -P secret");
    fs::remove_all(dir / "src");
  }
  testing::TestFolder dir;
};

TEST_F(ArchivesBeside, AnArchiveNextToTheFolderIsTheNextFolder) {
  OpenRig rig(listed({dir / "Alpha/1.jpg"}, dir / "Alpha"));
  rig.core.settings.show_archives = true;
  rig.at(0);
  rig.core.step_folder(1);
  rig.finish_folder_search();
  const auto opens = requests_of<shell::OpenArchive>(rig.core.shell_requests);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]->archive, dir / "Alpha.zip");
  EXPECT_FALSE(opens[0]->password);
}

TEST_F(ArchivesBeside, FromTheTopOfAnArchiveOnlyArchivesCountInCaseInsensitiveOrder) {
  OpenRig rig;
  rig.core.settings.show_archives = true;
  const auto opened = rig.core.start_archive_open(dir / "Alpha.zip", 0, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(opened));
  ASSERT_TRUE(rig.core.archive_scope);
  EXPECT_EQ(rig.core.archive_scope->folder, "");
  ASSERT_EQ(rig.core.item_count(), 2u);

  // p.jpg (top) then q/r.jpg: the next folder is inside the archive.
  rig.at(0);
  rig.core.step_folder(1);
  EXPECT_EQ(rig.core.playlist.current, 1u);
  rig.at(1);
  // Past the last folder: b_folder (with images) is passed over, beta.7z comes next.
  rig.core.step_folder(1);
  rig.finish_folder_search();
  auto opens = requests_of<shell::OpenArchive>(rig.core.shell_requests);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]->archive, dir / "beta.7z");

  // From beta.7z: Gamma.zip, which byte order would have put before every lower-case name.
  rig.core.shell_requests.clear();
  const auto second = rig.core.start_archive_open(dir / "beta.7z", 0, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Pending>(second)) << "7z opens on a worker";
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(rig.await_archive_open()));
  rig.at(0);
  rig.core.step_folder(1);
  rig.finish_folder_search();
  opens = requests_of<shell::OpenArchive>(rig.core.shell_requests);
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back()->archive, dir / "Gamma.zip");
}

TEST_F(ArchivesBeside, TheParentOfAnArchiveSelectsTheArchiveInItsFolder) {
  OpenRig rig;
  rig.core.settings.show_archives = true;
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(
      rig.core.start_archive_open(dir / "Alpha.zip", 0, std::nullopt)));
  rig.core.open_parent_folder();
  const auto scans = requests_of<shell::StartScan>(rig.core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<path>{dir.path()});
  EXPECT_EQ(scans[0]->plan.focus, dir / "Alpha.zip");
  rig.run_listing();
  EXPECT_EQ(rig.current_path(), dir / "Alpha.zip");
}

// An archive with folders photos/2019, photos/2020 and photos/Summer below a top-level picture.
class ArchiveFolders : public ::testing::Test {
 protected:
  ArchiveFolders() {
    testing::make_jpegs({dir / "src/top.jpg", dir / "src/photos/2019/a.jpg",
                         dir / "src/photos/2019/b.jpg", dir / "src/photos/Summer/c.jpg",
                         dir / "src/photos/2020/d.jpg"});
    zip_members(dir / "src", dir / "album.zip",
                "top.jpg photos/2019/a.jpg photos/2019/b.jpg photos/Summer/c.jpg "
                "photos/2020/d.jpg");
    EXPECT_TRUE(std::holds_alternative<archive_outcome::Opened>(
        rig.core.start_archive_open(dir / "album.zip", 0, std::nullopt)));
  }
  std::string scope() const {
    return rig.core.archive_scope ? rig.core.archive_scope->folder : std::string("(none)");
  }
  testing::TestFolder dir;
  OpenRig rig;
};

TEST_F(ArchiveFolders, FoldersOpenInsideTheArchiveAndStepInNameOrder) {
  ASSERT_EQ(rig.core.item_count(), 5u);
  rig.core.open_archive_folder("photos/2019");
  EXPECT_EQ(scope(), "photos/2019");
  ASSERT_EQ(rig.core.item_count(), 2u);
  EXPECT_EQ(rig.core.item_name(0), "photos/2019/a.jpg");
  EXPECT_EQ(rig.core.source->archive_path(), dir / "album.zip");

  const std::vector<std::string> steps = {"photos/2020", "photos/Summer"};
  for (const std::string& expected : steps) {
    rig.core.step_folder(1);
    EXPECT_EQ(scope(), expected);
  }
  rig.core.step_folder(1);
  EXPECT_EQ(scope(), "photos/Summer");
  EXPECT_EQ(rig.toast(), kNoMoreWithImages);
  rig.core.step_folder(-1);
  EXPECT_EQ(scope(), "photos/2020");

  // Up one level inside the archive, then the whole archive again.
  rig.core.open_parent_folder();
  EXPECT_EQ(scope(), "photos");
  EXPECT_EQ(rig.core.item_count(), 4u);
  rig.core.open_parent_folder();
  EXPECT_EQ(scope(), "");
  EXPECT_EQ(rig.core.item_count(), 5u);
  EXPECT_TRUE(rig.core.shell_requests.empty() ||
              requests_of<shell::StartScan>(rig.core.shell_requests).empty());
}

TEST_F(ArchiveFolders, AFolderWithNothingOrNoArchiveChangesNothing) {
  rig.core.open_archive_folder("photos/2019");
  rig.core.open_archive_folder("photos/none");
  EXPECT_EQ(scope(), "photos/2019");
  EXPECT_EQ(rig.core.item_count(), 2u);

  OpenRig plain(listed({"/p/a.jpg"}, "/p"));
  plain.core.open_archive_folder("");
  EXPECT_FALSE(plain.core.archive_scope);
  EXPECT_EQ(plain.core.item_count(), 1u);
}

TEST(ParentFolder, TwoQuickPressesClimbTwoLevels) {
  OpenRig rig(listed({"/A/B/x.jpg"}, "/A/B"));
  rig.at(0);
  rig.core.open_parent_folder();
  rig.core.open_parent_folder();
  const auto scans = requests_of<shell::StartScan>(rig.core.shell_requests);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<path>{"/A"});
  EXPECT_EQ(scans[1]->plan.paths, std::vector<path>{"/"});
  EXPECT_EQ(rig.core.parent_opened, path("/"));
  rig.core.open_parent_folder();  // "/" has no parent
  EXPECT_EQ(requests_of<shell::StartScan>(rig.core.shell_requests).size(), 2u);

  // A navigation step starts again from the current item.
  rig.core.navigate(0);
  EXPECT_FALSE(rig.core.parent_opened);
  rig.core.step_folder(1);
  EXPECT_FALSE(rig.core.parent_opened);
}

TEST(FolderTreeToggle, ThumbnailsTurnToFoldersThenThePanelCloses) {
  OpenRig rig(listed({"/p/a.jpg"}, "/p"));
  rig.at(0);
  auto& core = rig.core;
  core.shell_requests.clear();
  const auto refreshes = [&] {
    return requests_of<shell::RefreshOverlay>(core.shell_requests).size();
  };
  core.toggle_folder_tree();
  EXPECT_TRUE(core.left_panel_on);
  EXPECT_EQ(core.left_panel_tab, kLeftPanelFolders);
  EXPECT_TRUE(core.folder_tree) << "the tree is made at once";
  EXPECT_FALSE(core.folder_tree_panel) << "a file on disk is served by the expandable tree";
  EXPECT_FALSE(core.folder_job.has_job()) << "and no rows are built for it on a worker";
  EXPECT_EQ(refreshes(), 1u);

  core.left_panel_tab = kLeftPanelThumbnails;
  core.toggle_folder_tree();
  EXPECT_TRUE(core.left_panel_on);
  EXPECT_EQ(core.left_panel_tab, kLeftPanelFolders);

  core.toggle_folder_tree();
  EXPECT_FALSE(core.left_panel_on);
  EXPECT_FALSE(core.folder_tree_panel) << "closing the panel drops its rows";

  core.panels_hidden = true;
  core.toggle_folder_tree();
  EXPECT_FALSE(core.panels_hidden);
  EXPECT_TRUE(core.left_panel_on);
  EXPECT_TRUE(core.folder_tree);
}

TEST(FolderTreePanel, ARowOpensItsTargetAndPublishingTwiceRedrawsOnce) {
  OpenRig rig(listed({"/p/a.jpg"}, "/p"));
  auto& core = rig.core;
  using Target = rk::source::TreeRowTarget;
  rk::source::FolderTreeRows rows;
  rows.rows.resize(3);
  rows.targets = {Target{Target::Kind::None, {}, {}}, Target{Target::Kind::Folder, "/q", {}},
                  Target{Target::Kind::ArchiveFolder, {}, "photos"}};
  core.shell_requests.clear();
  core.publish_folder_tree(rows);
  core.publish_folder_tree(rows);
  EXPECT_EQ(requests_of<shell::RefreshOverlay>(core.shell_requests).size(), 1u);
  EXPECT_EQ(core.folder_tree_panel->built_at, core.frame_time);

  core.shell_requests.clear();
  core.open_folder_tree_target(0);  // the "…" row
  core.open_folder_tree_target(7);  // a row replaced before the click
  EXPECT_TRUE(core.shell_requests.empty());
  core.open_folder_tree_target(2);  // no archive is browsed
  EXPECT_EQ(core.item_count(), 1u);
  core.open_folder_tree_target(1);
  const auto scans = requests_of<shell::StartScan>(core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<path>{"/q"});
  EXPECT_FALSE(scans[0]->plan.focus);
}

TEST_F(ArchiveFolders, AnArchiveFolderRowSwitchesTheArchiveView) {
  using Target = rk::source::TreeRowTarget;
  rk::source::FolderTreeRows rows;
  rows.rows.resize(2);
  rows.targets = {Target{Target::Kind::ArchiveFolder, {}, "photos/Summer"},
                  Target{Target::Kind::Folder, dir.path(), {}}};
  rig.core.publish_folder_tree(rows);
  rig.core.open_folder_tree_target(0);
  EXPECT_EQ(scope(), "photos/Summer");
  EXPECT_EQ(rig.core.item_count(), 1u);
  rig.core.shell_requests.clear();
  rig.core.open_folder_tree_target(1);  // leaves the archive for the folder on disk
  EXPECT_EQ(requests_of<shell::StartScan>(rig.core.shell_requests).size(), 1u);
}

// The archive folder list follows the displayed member with the Folders tab up: the link to the
// folder holding the archive, the archive with its total, the way down to the member's folder
// with each level's folders and counts; a row steps into its folder of the archive.
TEST_F(ArchiveFolders, TheFolderListFollowsTheMemberAndItsRowsStepIntoFolders) {
  auto& core = rig.core;
  core.left_panel_on = true;
  core.left_panel_tab = kLeftPanelFolders;
  const auto member = [&](std::string_view name) {
    for (std::uint64_t i = 0; i < core.item_count(); ++i) {
      if (core.item_name(i) == name) return i;
    }
    ADD_FAILURE() << "no member " << name;
    return std::uint64_t(0);
  };
  struct Row {
    std::string label;
    std::optional<std::uint64_t> count;
    std::uint32_t depth;
    bool current, link;
    bool operator==(const Row&) const = default;
  };
  const auto rows = [&] {
    std::vector<Row> out;
    const auto* list = core.archive_folder_list();
    if (!list) return out;
    for (const auto& r : list->rows) {
      out.push_back({r.label, r.media_count, r.depth, r.is_current, r.is_parent_link});
    }
    return out;
  };
  const std::string holder = dir.path().filename().string();

  rig.at(member("photos/2019/a.jpg"));
  core.tick_folder_tree();
  EXPECT_EQ(rows(), (std::vector<Row>{{holder, std::nullopt, 0, false, true},
                                      {"album.zip", 5, 0, false, false},
                                      {"photos", 4, 1, false, false},
                                      {"2019", 2, 2, true, false},
                                      {"2020", 1, 2, false, false},
                                      {"Summer", 1, 2, false, false}}));
  EXPECT_FALSE(core.folder_job.has_job()) << "archive rows are built at once";

  // Summer's row: the view narrows to that folder, and the list follows its member.
  core.open_folder_tree_target(5);
  EXPECT_EQ(scope(), "photos/Summer");
  ASSERT_EQ(core.item_count(), 1u);
  rig.at(0);
  core.tick_folder_tree();
  ASSERT_EQ(rows().size(), 6u);
  EXPECT_FALSE(rows()[3].current);
  EXPECT_EQ(rows()[5], (Row{"Summer", 1, 2, true, false})) << "counts stay the whole archive's";

  // The archive's own row shows every member again; the top-level picture's folder is the top.
  core.open_folder_tree_target(1);
  EXPECT_EQ(scope(), "");
  EXPECT_EQ(core.item_count(), 5u);
  rig.at(member("top.jpg"));
  core.tick_folder_tree();
  EXPECT_EQ(rows(), (std::vector<Row>{{holder, std::nullopt, 0, false, true},
                                      {"album.zip", 5, 0, true, false},
                                      {"photos", 4, 1, false, false}}));

  // The link row leaves the archive for the folder holding it.
  core.shell_requests.clear();
  core.open_folder_tree_target(0);
  const auto scans = requests_of<shell::StartScan>(core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<path>{dir.path()});
}

// A key just pressed is one move: the folder list follows the member it moved to at once. Only
// a key held past the hold delay steps rapidly (the list then follows at most every 100 ms).
TEST_F(ArchiveFolders, TheFolderListFollowsAPressedKeyAtOnce) {
  auto& core = rig.core;
  const Instant start = core.frame_time;
  core.folder_tree_view = rk::source::FolderTreeView([start] { return start; });
  core.left_panel_on = true;
  core.left_panel_tab = kLeftPanelFolders;
  const auto current_row = [&] {
    const auto* list = core.archive_folder_list();
    if (!list) return std::string("(no list)");
    for (const auto& row : list->rows) {
      if (row.is_current) return row.label;
    }
    return std::string("(none current)");
  };
  // From the last member of photos/2019 to the member after it, in another folder.
  std::uint64_t from = 0;
  while (from + 1 < core.item_count() && core.item_name(from + 1).starts_with("photos/2019/")) {
    ++from;
  }
  ASSERT_EQ(core.item_name(from), "photos/2019/b.jpg");
  ASSERT_LT(from + 1, core.item_count());
  rig.at(from);
  core.presented_epoch = core.epoch;
  core.handle_event(event::Tick{start});
  EXPECT_EQ(current_row(), "2019");

  const KeyChord next = core.keymap.bindings(Action::Next).front();
  core.handle_event(event::KeyDown{next.ctrl, next.shift, next.alt, next.cmd, false, next.key});
  ASSERT_EQ(core.target, from + 1);
  core.pending_results.push_back(
      testing::result_for(core, from + 1, core.wanted_rep(), testing::picture(32, 24)));
  core.drain_decode_results();
  ASSERT_TRUE(core.is_shown(from + 1));
  const std::string moved_to(core.item_name(from + 1));
  const std::string folder = moved_to.substr(7, moved_to.rfind('/') - 7);  // after "photos/"
  core.handle_event(event::Tick{start + std::chrono::milliseconds(20)});
  EXPECT_EQ(current_row(), folder) << "the key is still down, within its hold delay";
}

TEST(ArchiveFolderList, NoneOutsideAnArchiveNorOverAFileOnDisk) {
  OpenRig rig(listed({"/p/a.jpg"}, "/p"));
  auto& core = rig.core;
  core.left_panel_on = true;
  core.left_panel_tab = kLeftPanelFolders;
  rig.at(0);
  core.tick_folder_tree();
  EXPECT_FALSE(core.archive_folder_list());
  EXPECT_FALSE(core.folder_tree_panel);
  EXPECT_FALSE(core.folder_job.has_job()) << "no tree rows are built for a file on disk";
  // Rows left from elsewhere are dropped once a file on disk is displayed.
  core.publish_folder_tree(rk::source::FolderTreeRows{{rk::source::FolderTreeRow{}}, {{}}});
  core.tick_folder_tree();
  EXPECT_FALSE(core.folder_tree_panel);
}

TEST(CanOpenParent, OnlyForAFileOnDisk) {
  OpenRig files(listed({"/p/a.jpg"}, "/p"));
  files.at(0);
  EXPECT_TRUE(files.core.can_open_parent());
  OpenRig nothing;
  EXPECT_FALSE(nothing.core.can_open_parent());
}

}  // namespace
}  // namespace rk::app
