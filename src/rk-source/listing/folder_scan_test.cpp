#include "rk-source/listing/folder_scan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rk-source/name_order.h"
#include "rk-source/test_tree.h"
#include "rk-source/unicode_text.h"

namespace rk::source {
namespace {

using testing::TestTree;
using namespace std::chrono_literals;

// A clock that moves on by a fixed step at every reading.
Clock stepping_clock(std::chrono::nanoseconds step, std::function<void(int)> on_call = {}) {
  auto state = std::make_shared<std::pair<Instant, int>>(Instant{}, 0);
  return [state, step, on_call] {
    state->first += step;
    if (on_call) on_call(++state->second);
    return state->first;
  };
}

struct ScanRun {
  std::vector<ScanBatch> messages;
  ScanProgressHandle progress;
};

ScanRun scan_now(std::vector<std::filesystem::path> paths, bool recursive, bool show_archives,
                 std::optional<std::filesystem::path> focus = std::nullopt,
                 Clock clock = stepping_clock(0ns), ScanProgressHandle progress = nullptr) {
  auto [tx, rx] = rk::platform::Channel<ScanBatch>::unbounded();
  if (!progress) progress = std::make_shared<ScanProgress>();
  ScanJob job;
  job.sender = std::move(tx);
  job.folder = paths.empty() ? std::filesystem::path(".") : paths.front();
  if (!paths.empty()) job.root = paths.front();
  job.paths = std::move(paths);
  job.focus = std::move(focus);
  job.progress = progress;
  job.scan_id = 7;
  job.recursive = recursive;
  job.show_archives = show_archives;
  job.clock = std::move(clock);
  run_scan(std::move(job));
  ScanRun run{{}, progress};
  while (auto message = rx.try_recv()) run.messages.push_back(std::move(*message));
  return run;
}

std::vector<std::string> relative_names(const OpenedSource& opened,
                                        const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < opened.source->len(); ++i) {
    names.push_back(opened.source->item_path(i)->lexically_relative(root).native());
  }
  return names;
}

// The edge cases of the name order, Live Photo pairing, links and sidecars in one folder.
class EdgeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"IMG_9.jpg",     "IMG_10.jpg",       "a.png",      "A.png",      "B.PNG",
          "\xFF.jpg",      "\xC3\x84pfel.jpg", "notes.txt",  "photo.HEIC", "PHOTO.mov",
          "clip.MOV",      "clip2.mp4",        "IMG_1.HEIC", "IMG_1.MP4",  "photos.zip",
          "photos.tar.gz", "photos.gz",        ".jpg",       "video.mp4",  "video.srt",
          "sub/c.jpg",     "sub/deeper/d.webp"}) {
      tree.file(name);
    }
    tree.link("a.png", "link.jpg");  // a link to a picture: an item of its own
    tree.link("sub", "linkdir");
    tree.link("sub", "folder.jpg");         // a link to a folder is no item and is not entered
    tree.link("missing.png", "gone.jpg");   // nor is a dangling link
    tree.fifo("pipe.jpg");                  // not a regular file: never an item
    tree.link("pipe.jpg", "pipelink.jpg");  // nor is a link to one
  }
  TestTree tree;
};

TEST_F(EdgeTree, AFolderListsInTheNameOrder) {
  const auto run = scan_now({tree.root()}, false, false);
  ASSERT_EQ(run.messages.size(), 2u);  // a quick folder: the final batch and the end marker
  ASSERT_TRUE(run.messages[0].source.has_value());
  EXPECT_FALSE(run.messages[1].source.has_value());
  EXPECT_EQ(run.messages[1].scan_id, 7u);
  const OpenedSource& opened = *run.messages[0].source;
  EXPECT_EQ(
      relative_names(opened, tree.root()),
      (std::vector<std::string>{"A.png", "a.png", "B.PNG", "clip.MOV", "clip2.mp4", "IMG_1.HEIC",
                                "IMG_1.MP4", "IMG_10.jpg", "IMG_9.jpg", "link.jpg", "photo.HEIC",
                                "video.mp4", "\xC3\x84pfel.jpg", "\xFF.jpg"}));
  EXPECT_EQ(opened.source->item_name(13), "\uFFFD.jpg");  // the path keeps the bytes
  EXPECT_EQ(opened.source->item_path(13), tree / "\xFF.jpg");
  // The link's item is the link: its own name and path, the picture's bytes.
  EXPECT_EQ(opened.source->item_name(9), "link.jpg");
  EXPECT_EQ(opened.source->item_path(9), tree / "link.jpg");
  EXPECT_EQ(opened.source->read(9).value(), opened.source->read(1).value());
  EXPECT_EQ(opened.listed_folder, tree.root());
  EXPECT_EQ(opened.folder, tree.root());
  EXPECT_FALSE(opened.recursive);
  EXPECT_EQ(run.progress->found.load(), 14u);
  // The walk passes the sub-folder without entering it.
  EXPECT_EQ(run.progress->label(), "sub");

  // The video's sidecars come from its own folder.
  auto sidecars = opened.source->sidecar_names(11);
  EXPECT_NE(std::find(sidecars.begin(), sidecars.end(), "video.srt"), sidecars.end());
  EXPECT_EQ(std::find(sidecars.begin(), sidecars.end(), "link.jpg"), sidecars.end());
}

TEST_F(EdgeTree, ArchivesAndSubFoldersWhenAsked) {
  const auto run = scan_now({tree.root()}, true, true);
  ASSERT_EQ(run.messages.size(), 2u);
  const auto names = relative_names(*run.messages[0].source, tree.root());
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "A.png", "a.png", "B.PNG", "clip.MOV", "clip2.mp4", "IMG_1.HEIC", "IMG_1.MP4",
                "IMG_10.jpg", "IMG_9.jpg", "link.jpg", "photo.HEIC", "photos.tar.gz", "photos.zip",
                "video.mp4", "\xC3\x84pfel.jpg", "\xFF.jpg", "sub/c.jpg", "sub/deeper/d.webp"}));
  EXPECT_TRUE(run.messages[0].source->recursive);
}

TEST_F(EdgeTree, TheFocusedCompanionStays) {
  const auto run = scan_now({tree.root()}, false, false, tree / "PHOTO.mov");
  const auto names = relative_names(*run.messages[0].source, tree.root());
  EXPECT_NE(std::find(names.begin(), names.end(), "PHOTO.mov"), names.end());
  EXPECT_EQ(names[run.messages[0].source->start_index], "PHOTO.mov");
}

// A launch on a link to a picture starts at the link itself, not at the folder's first item.
TEST_F(EdgeTree, AFocusedLinkIsTheStartItem) {
  const auto run = scan_now({tree.root()}, false, false, tree / "link.jpg");
  ASSERT_TRUE(run.messages[0].source.has_value());
  const OpenedSource& opened = *run.messages[0].source;
  EXPECT_EQ(opened.source->item_path(opened.start_index), tree / "link.jpg");
}

TEST(FolderScan, AMissingRootSendsOnlyTheEndMarker) {
  const auto run = scan_now({"/nonexistent-rk-scan-root"}, false, false);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_FALSE(run.messages[0].source.has_value());
}

TEST(FolderScan, Labels) {
  EXPECT_EQ(scan_folder_label("/p/root/a/b", "/p/root"), "a/b");
  EXPECT_EQ(scan_folder_label("/p/root", "/p/root"), "root");
  EXPECT_EQ(scan_folder_label("/", "/"), "/");
}

// 20,000 images in one folder, made once for the tests below.
class BigFolder : public ::testing::Test {
 protected:
  static constexpr int kCount = 20'000;
  static void SetUpTestSuite() {
    tree_ = new TestTree();
    for (int i = 0; i < kCount; ++i) tree_->file(fmt::format("IMG_{:05}.jpg", i), "");
  }
  static void TearDownTestSuite() { delete tree_; }
  static std::filesystem::path image(int i) { return *tree_ / fmt::format("IMG_{:05}.jpg", i); }

  static void expect_sorted_prefix(const OpenedSource& opened, std::uint64_t count) {
    ASSERT_EQ(opened.source->len(), count);
    for (std::uint64_t i = 0; i < count; ++i) {
      ASSERT_EQ(opened.source->item_path(i), image(static_cast<int>(i))) << i;
    }
  }
  static TestTree* tree_;
};
TestTree* BigFolder::tree_ = nullptr;

// With 0.1 ms passing at every reading, the clock is read once per accepted item: the
// snapshots must be at least 1,500 readings (150 ms) apart.
TEST_F(BigFolder, SnapshotsAreSpacedAndEndWithTheWholeSortedList) {
  const auto run = scan_now({tree_->root()}, false, false, std::nullopt, stepping_clock(100us));
  ASSERT_GE(run.messages.size(), 3u);
  EXPECT_FALSE(run.messages.back().source.has_value());
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i + 1 < run.messages.size(); ++i) {
    const auto& source = run.messages[i].source;
    ASSERT_TRUE(source.has_value());
    const std::uint64_t count = source->source->len();
    if (i + 2 < run.messages.size()) {
      EXPECT_GE(count - previous, 1500u) << "snapshot " << i;
    }
    EXPECT_GT(count, previous);
    previous = count;
  }
  expect_sorted_prefix(*run.messages[run.messages.size() - 2].source, kCount);
  EXPECT_EQ(run.progress->found.load(), static_cast<std::uint64_t>(kCount));
}

TEST_F(BigFolder, NoSnapshotBeforeTheFocusIsFound) {
  // A snapshot is due from the start (the first two readings are 10 s apart, later ones equal),
  // but none may come before the focused file has been accepted.
  auto readings = std::make_shared<int>(0);
  Clock clock = [readings] { return Instant{} + 10s * std::min(++*readings, 2); };
  const auto run = scan_now({tree_->root()}, false, false, image(500), clock);
  ASSERT_GE(run.messages.size(), 2u);
  const OpenedSource& first = *run.messages[0].source;
  EXPECT_EQ(first.source->len(), 501u);
  EXPECT_EQ(first.start_index, 500u);
}

TEST_F(BigFolder, ACancelStopsTheWalkAtTheNextEntry) {
  auto progress = std::make_shared<ScanProgress>();
  // The clock is read after every file walked; the cancel is set after the 1,000th (999
  // released, the newest one still held for Live Photo pairing until the end).
  auto clock = stepping_clock(1ms, [progress](int) {
    if (progress->found.load() == 999) progress->cancel.store(true);
  });
  const auto run = scan_now({tree_->root()}, false, false, std::nullopt, clock, progress);
  ASSERT_GE(run.messages.size(), 2u);
  EXPECT_FALSE(run.messages.back().source.has_value());
  const auto& last = run.messages[run.messages.size() - 2].source;
  ASSERT_TRUE(last.has_value());
  expect_sorted_prefix(*last, 1000);
  EXPECT_EQ(progress->found.load(), 1000u);
}

// Copying and sending a snapshot of a large list takes time of its own: on this clock every
// snapshot costs 140 ms, seen at the first reading after it reached the channel. The next
// snapshot is still 150 ms of walking (1,500 readings of 0.1 ms) away, not 10 ms.
TEST_F(BigFolder, TheSpacingRunsFromTheEndOfTheSend) {
  auto [tx, rx] = rk::platform::Channel<ScanBatch>::unbounded();
  auto* receiver = &rx;
  auto now = std::make_shared<Instant>();
  auto snapshots = std::make_shared<std::vector<std::uint64_t>>();
  Clock clock = [receiver, now, snapshots] {
    *now += 100us;
    while (auto message = receiver->try_recv()) {
      snapshots->push_back(message->source->source->len());
      *now += 140ms;
    }
    return *now;
  };
  ScanJob job;
  job.sender = std::move(tx);
  job.paths = {tree_->root()};
  job.folder = tree_->root();
  job.root = tree_->root();
  job.progress = std::make_shared<ScanProgress>();
  job.clock = std::move(clock);
  run_scan(std::move(job));
  ASSERT_GE(snapshots->size(), 3u);
  for (std::size_t i = 1; i < snapshots->size(); ++i) {
    ASSERT_GE((*snapshots)[i] - (*snapshots)[i - 1], 1500u) << "snapshot " << i;
  }
  auto final_batch = rx.try_recv();  // what the walk found after its last snapshot
  ASSERT_TRUE(final_batch.has_value());
  ASSERT_TRUE(final_batch->source.has_value());
  EXPECT_EQ(final_batch->source->source->len(), static_cast<std::uint64_t>(kCount));
  EXPECT_FALSE(rx.try_recv()->source.has_value());
}

// On a worker thread, as the viewer runs it: the snapshots grow and the last holds everything.
// Their spacing is the clock's business, tested above.
TEST_F(BigFolder, StreamsFromItsWorkerThread) {
  auto [tx, rx] = rk::platform::Channel<ScanBatch>::unbounded();
  ScanJob job;
  job.sender = std::move(tx);
  job.paths = {tree_->root()};
  job.folder = tree_->root();
  job.root = tree_->root();
  job.progress = std::make_shared<ScanProgress>();
  job.scan_id = 3;
  start_scan_worker(std::move(job));
  std::vector<std::uint64_t> snapshots;
  for (;;) {
    auto message = rx.recv();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->scan_id, 3u);
    if (!message->source) break;
    const std::uint64_t count = message->source->source->len();
    EXPECT_GT(count, snapshots.empty() ? 0 : snapshots.back());
    snapshots.push_back(count);
  }
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back(), static_cast<std::uint64_t>(kCount));
  EXPECT_EQ(rx.recv().error(), rk::platform::RecvError::Disconnected);  // the worker has ended
}

TEST(FolderScan, AFailedSendEndsTheWorker) {
  TestTree tree;
  for (int i = 0; i < 50; ++i) tree.file(fmt::format("{}.jpg", i));
  auto [tx, rx] = rk::platform::Channel<ScanBatch>::unbounded();
  rx.reset();
  auto progress = std::make_shared<ScanProgress>();
  ScanJob job;
  job.sender = std::move(tx);
  job.paths = {tree.root()};
  job.progress = progress;
  job.clock = stepping_clock(1s);
  run_scan(std::move(job));
  EXPECT_EQ(progress->found.load(), 1u);  // it ended at the first snapshot's failed send
}

TEST(PairingGroup, ReleasesAGroupWhenTheKeyChanges) {
  PairingGroup group;
  EXPECT_TRUE(push_pairing_group(group, "/p/IMG_1.HEIC").empty());
  EXPECT_TRUE(push_pairing_group(group, "/p/img_1.MOV").empty());
  const auto released = push_pairing_group(group, "/p/IMG_2.jpg");
  EXPECT_EQ(released, std::vector<std::filesystem::path>{"/p/IMG_1.HEIC"});
  EXPECT_EQ(group.pending, std::vector<std::filesystem::path>{"/p/IMG_2.jpg"});
}

}  // namespace
}  // namespace rk::source
