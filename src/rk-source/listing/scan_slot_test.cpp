#include "rk-source/listing/scan_slot.h"

#include <gtest/gtest.h>

#include <thread>

#include "rk-source/listing/relist.h"
#include "rk-source/path_list_source.h"
#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using namespace std::chrono_literals;

// Records what the slot hands on; viewing starts with the first batch applied.
struct RecordingSink final : ScanSink {
  bool apply_scan_batch(OpenedSource source) override {
    batches.push_back(source.source->len());
    return true;
  }
  void scan_finished(const std::string& label) override { finished.push_back(label); }
  std::vector<std::uint64_t> batches;
  std::vector<std::string> finished;
};

ScanBatch batch(std::uint64_t scan_id, std::size_t items) {
  std::vector<std::filesystem::path> paths(items, "/d/a.jpg");
  return ScanBatch{scan_id, make_opened_source(std::move(paths), std::nullopt, "/d", "/d", false)};
}

struct Scripted {
  rk::platform::Sender<ScanBatch> sender;
  ScanProgressHandle progress;
  std::uint64_t scan_id;
};

Scripted begin_scripted(ScanSlot& slot, Instant now, std::string label = "d") {
  auto [tx, rx] = rk::platform::Channel<ScanBatch>::unbounded();
  auto progress = std::make_shared<ScanProgress>();
  const auto id = slot.next_scan_id();
  slot.begin(id, std::move(rx), progress, std::move(label), now);
  return {std::move(tx), progress, id};
}

TEST(ScanSlot, AStaleScansBatchesAreDropped) {
  ScanSlot slot;
  RecordingSink sink;
  const Instant t0{};
  auto scan = begin_scripted(slot, t0);
  scan.sender.send(batch(scan.scan_id + 100, 5));  // another scan's message
  scan.sender.send(batch(scan.scan_id, 3));
  scan.sender.send(batch(scan.scan_id, 4));
  EXPECT_EQ(slot.poll(sink), std::nullopt);
  EXPECT_EQ(sink.batches, std::vector<std::uint64_t>{3});  // one batch per poll once viewing
  EXPECT_TRUE(slot.bootstrapped());
  slot.poll(sink);
  EXPECT_EQ(sink.batches, (std::vector<std::uint64_t>{3, 4}));

  scan.sender.send(ScanBatch{scan.scan_id, std::nullopt});
  EXPECT_EQ(slot.poll(sink), std::nullopt);  // bootstrapped: no empty-folder label
  EXPECT_EQ(sink.finished, std::vector<std::string>{"d"});
  EXPECT_FALSE(slot.has_scan());
  EXPECT_FALSE(slot.scanning());
  EXPECT_FALSE(slot.busy().started.has_value());
}

TEST(ScanSlot, ASecondScanCancelsTheFirst) {
  ScanSlot slot;
  RecordingSink sink;
  auto first = begin_scripted(slot, Instant{});
  auto second = begin_scripted(slot, Instant{} + 1s);
  EXPECT_TRUE(first.progress->cancel.load());
  EXPECT_FALSE(first.sender.send(batch(first.scan_id, 1)));  // its receiver is gone
  EXPECT_FALSE(second.progress->cancel.load());
  EXPECT_EQ(slot.busy().generation, 2u);
}

TEST(ScanSlot, AnEmptyScanAnswersItsLabel) {
  ScanSlot slot;
  RecordingSink sink;
  auto scan = begin_scripted(slot, Instant{}, "holiday");
  scan.sender.send(ScanBatch{scan.scan_id, std::nullopt});
  EXPECT_EQ(slot.poll(sink), std::optional<std::string>("holiday"));
}

// A look at the first batch before viewing starts leaves it to the poll, in its order with
// what follows; a stale scan's message is skipped, the end marker of an empty scan is no batch,
// and nothing is waited for past the deadline or once viewing has started.
TEST(ScanSlot, ThePeekedFirstBatchIsTheNextThePollHandsOn) {
  ScanSlot slot;
  RecordingSink sink;
  auto scan = begin_scripted(slot, Instant{});
  EXPECT_EQ(slot.peek_first_batch(std::chrono::steady_clock::now() + 5ms), nullptr);  // none yet
  scan.sender.send(batch(scan.scan_id + 100, 9));
  scan.sender.send(batch(scan.scan_id, 3));
  scan.sender.send(batch(scan.scan_id, 4));
  const OpenedSource* first = slot.peek_first_batch(std::chrono::steady_clock::now() + 1s);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->source->len(), 3u);
  EXPECT_EQ(slot.peek_first_batch(std::chrono::steady_clock::now()), first);  // the same again
  EXPECT_TRUE(sink.batches.empty());
  slot.poll(sink);
  EXPECT_EQ(sink.batches, std::vector<std::uint64_t>{3});
  EXPECT_EQ(slot.peek_first_batch(std::chrono::steady_clock::now() + 1s), nullptr);  // viewing
  slot.poll(sink);
  EXPECT_EQ(sink.batches, (std::vector<std::uint64_t>{3, 4}));

  // A batch that arrives while the peek waits.
  ScanSlot later;
  RecordingSink later_sink;
  auto late = begin_scripted(later, Instant{});
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    late.sender.send(batch(late.scan_id, 2));
  });
  const OpenedSource* waited = later.peek_first_batch(std::chrono::steady_clock::now() + 30s);
  sender.join();
  ASSERT_NE(waited, nullptr);
  EXPECT_EQ(waited->source->len(), 2u);

  // An empty scan: the peek sees no batch, and the poll still answers the label.
  ScanSlot empty;
  RecordingSink empty_sink;
  auto nothing = begin_scripted(empty, Instant{}, "holiday");
  nothing.sender.send(ScanBatch{nothing.scan_id, std::nullopt});
  EXPECT_EQ(empty.peek_first_batch(std::chrono::steady_clock::now() + 1s), nullptr);
  EXPECT_EQ(empty.poll(empty_sink), std::optional<std::string>("holiday"));
  EXPECT_EQ(empty_sink.finished, std::vector<std::string>{"holiday"});
}

TEST(ScanSlot, AWorkerThatVanishesIsClosedByThePoll) {
  ScanSlot slot;
  RecordingSink sink;
  auto scan = begin_scripted(slot, Instant{});
  scan.sender.reset();
  EXPECT_EQ(slot.poll(sink), std::nullopt);
  EXPECT_FALSE(slot.has_scan());
  EXPECT_FALSE(slot.scanning());
  EXPECT_TRUE(sink.finished.empty());
}

TEST(ScanSlot, AnArchiveOpenStartedMeanwhileClosesTheScan) {
  ScanSlot slot;
  RecordingSink sink;
  auto scan = begin_scripted(slot, Instant{});
  EXPECT_EQ(slot.busy().restart(Instant{} + 1s, BusyKind::ArchiveOpen), BusyKind::Scan);
  scan.sender.send(batch(scan.scan_id, 2));
  slot.poll(sink);
  EXPECT_TRUE(sink.batches.empty());
  EXPECT_FALSE(slot.has_scan());
  // A scan started over a running archive open says so, for the caller to cancel it.
  auto [tx, rx] = rk::platform::Channel<ScanBatch>::unbounded();
  EXPECT_EQ(slot.begin(9, std::move(rx), std::make_shared<ScanProgress>(), "x", Instant{}),
            BusyKind::ArchiveOpen);
}

TEST(ScanSlot, StatusAndCancel) {
  ScanSlot slot;
  const Instant t0 = Instant{} + 10s;
  auto scan = begin_scripted(slot, t0, "d");
  scan.progress->set_label("d");
  scan.progress->found = 12;
  auto status = slot.status(t0 + 249ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->visible);
  EXPECT_EQ(status->folder_label, "");  // equal to the root label
  EXPECT_EQ(status->found, 12u);
  scan.progress->set_label("d/sub");
  status = slot.status(t0 + 250ms);
  EXPECT_TRUE(status->visible);
  EXPECT_EQ(status->folder_label, "d/sub");

  const auto cancelled = slot.cancel();
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(cancelled->bootstrapped);
  EXPECT_TRUE(scan.progress->cancel.load());
  EXPECT_FALSE(slot.cancel().has_value());  // nothing runs any more
  EXPECT_FALSE(slot.status(t0).has_value());
}

TEST(ScanSlot, StartsARealScan) {
  testing::TestTree tree;
  tree.file("b.jpg");
  tree.file("a.jpg");
  ScanSlot slot;
  RecordingSink sink;
  EXPECT_EQ(
      slot.start(OpenPlan{OpenMode::List, false, {tree.root()}, std::nullopt}, false, Instant{}),
      std::nullopt);
  EXPECT_FALSE(slot.has_scan());  // only folder plans are scanned
  slot.start(OpenPlan{OpenMode::Folder, false, {tree.root()}, std::nullopt}, false, Instant{});
  // Polled as the event loop does, until the worker's end marker has been taken.
  while (slot.has_scan()) {
    slot.poll(sink);
    std::this_thread::yield();
  }
  // The worker runs on the real clock: a snapshot may come before the final batch.
  ASSERT_FALSE(sink.batches.empty());
  EXPECT_EQ(sink.batches.back(), 2u);
  EXPECT_EQ(sink.finished.size(), 1u);
}

TEST(Relist, TogglesAndPlans) {
  EXPECT_FALSE(relist_plan(std::nullopt, std::nullopt, false).has_value());
  const auto plan =
      relist_plan(std::filesystem::path("/d"), std::filesystem::path("/d/x.jpg"), true);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->mode, OpenMode::Folder);
  EXPECT_TRUE(plan->recursive);
  EXPECT_EQ(plan->paths, std::vector<std::filesystem::path>{"/d"});
  EXPECT_EQ(plan->focus, std::filesystem::path("/d/x.jpg"));

  const auto none = toggle_recursive_folders(std::nullopt, false, std::nullopt);
  EXPECT_FALSE(none.relist.has_value());
  EXPECT_TRUE(none.toast.empty());
  const auto on = toggle_recursive_folders(std::filesystem::path("/d"), false, std::nullopt);
  EXPECT_EQ(on.toast, "Recursive folders: on");
  EXPECT_TRUE(on.relist->recursive);

  bool show = true;
  const auto off = toggle_show_archives(show, std::nullopt, false, std::nullopt);
  EXPECT_FALSE(show);
  EXPECT_EQ(off.toast, "Show archives: off");
  EXPECT_FALSE(off.relist.has_value());
  EXPECT_EQ(toggle_show_archives(show, std::filesystem::path("/d"), true, std::nullopt).toast,
            "Show archives: on");
}

}  // namespace
}  // namespace rk::source
