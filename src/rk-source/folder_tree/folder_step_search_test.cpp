#include "rk-source/folder_tree/folder_step_search.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using testing::TestTree;
using namespace std::chrono_literals;

// A clock that stands still: the deadline never passes unless a test moves the clock itself.
Clock still_clock() {
  return [] { return Instant{}; };
}

std::optional<std::filesystem::path> step(const std::filesystem::path& start, int direction,
                                          bool include_archives = false, bool archives_only = false,
                                          Clock clock = still_clock(),
                                          CancelFlag cancel = nullptr) {
  FolderStepJob job{
      {}, start, direction, include_archives, archives_only, std::move(cancel), std::move(clock)};
  auto found = find_folder_step(job);
  if (!found) return std::nullopt;
  return found->path;
}

class Siblings : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.file("p/A/a.jpg");
    tree.file("p/B/b.jpg");
    tree.dir("p/C");  // no media
    tree.file("p/C/notes.txt");
    tree.file("p/D/1/2/3/4/5/d.jpg");  // five levels down
    tree.file("p/Cz.zip");             // an archive between C and D
    tree.file("p/.hidden/h.jpg");
  }
  TestTree tree;
};

TEST_F(Siblings, StepsToTheNextFolderWithMedia) {
  EXPECT_EQ(step(tree / "p/B", +1), tree / "p/D");  // C has none: skipped
  EXPECT_EQ(step(tree / "p/B", -1), tree / "p/A");
  EXPECT_EQ(step(tree / "p/D", +1), std::nullopt);  // the last one: no wrap-around
  EXPECT_EQ(step(tree / "p/A", -1), std::nullopt);
  EXPECT_EQ(step(tree / "p/gone", +1), std::nullopt);
}

TEST_F(Siblings, ArchivesAreAcceptedUnseen) {
  EXPECT_EQ(step(tree / "p/B", +1, true), tree / "p/Cz.zip");
  // From inside an archive: folders are passed over, the next archive is found.
  tree.file("p/E.cbz");
  EXPECT_EQ(step(tree / "p/Cz.zip", +1, true, true), tree / "p/E.cbz");
  EXPECT_EQ(step(tree / "p/E.cbz", -1, true, true), tree / "p/Cz.zip");
  EXPECT_EQ(step(tree / "p/E.cbz", +1, true, true), std::nullopt);
}

TEST_F(Siblings, TheDeadlineAndTheCancelFlagStopTheSearch) {
  // The clock moves 1 s at every reading: the deadline (3 s after the first) passes before D.
  auto t = std::make_shared<Instant>();
  Clock clock = [t] { return *t += 1s; };
  EXPECT_EQ(step(tree / "p/A", +1, false, false, clock), tree / "p/B");
  EXPECT_EQ(step(tree / "p/B", +1, false, false, clock), std::nullopt);
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(step(tree / "p/A", +1, false, false, still_clock(), cancel), std::nullopt);
}

TEST(FolderStep, GivesUpAfter64EmptySiblings) {
  TestTree tree;
  tree.file("p/s000/a.jpg");
  for (int i = 1; i <= 70; ++i) tree.dir(fmt::format("p/s{:03}", i));
  tree.file("p/s071/b.jpg");
  EXPECT_EQ(step(tree / "p/s000", +1), std::nullopt);     // 70 empty ones before the images
  EXPECT_EQ(step(tree / "p/s007", +1), tree / "p/s071");  // 63 empty ones: still found

  // On its worker: one answer, then the worker is gone.
  auto job = spawn_folder_step_scan(tree / "p/s000", +1, false, false, still_clock());
  auto message = job.receiver.recv();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(job.receiver.recv().error(), rk::platform::RecvError::Disconnected);
  const auto& result = std::get<StepResult>(*message);
  EXPECT_FALSE(result.outcome.has_value());
  const auto answer = step_answer(result, tree / "p/s000");
  EXPECT_EQ(answer.kind, StepAnswer::Kind::NoMoreFolders);
  EXPECT_EQ(kNoMoreFoldersWithImages, "No more folders with images");
}

TEST(FolderJobSlot, AnAnswerOrAClosedChannelEmptiesTheSlot) {
  FolderJobSlot slot;
  auto [tx, rx] = rk::platform::Channel<FolderJobMessage>::unbounded();
  slot.replace(FolderJob{std::move(rx), std::nullopt, nullptr});
  EXPECT_FALSE(slot.poll().has_value());  // nothing yet: the job stays
  EXPECT_TRUE(slot.has_job());
  tx.send(StepResult{"/p/B", std::nullopt});
  ASSERT_TRUE(slot.poll().has_value());
  EXPECT_FALSE(slot.has_job());

  auto [gone_tx, gone_rx] = rk::platform::Channel<FolderJobMessage>::unbounded();
  slot.replace(FolderJob{std::move(gone_rx), std::nullopt, nullptr});
  gone_tx.reset();  // the worker ended without an answer
  EXPECT_FALSE(slot.poll().has_value());
  EXPECT_FALSE(slot.has_job());
}

TEST(FolderStep, Answers) {
  const StepResult found{"/p/B", ChildContainer{ChildContainer::Kind::Folder, "/p/D"}};
  EXPECT_EQ(step_answer(found, "/p/B/").kind, StepAnswer::Kind::OpenFolder);
  EXPECT_EQ(step_answer(found, "/p/B").path, std::filesystem::path("/p/D"));
  EXPECT_EQ(step_answer(found, "/p/A").kind, StepAnswer::Kind::Drop);  // the user moved on
  const StepResult archive{"/p/B", ChildContainer{ChildContainer::Kind::Archive, "/p/c.zip"}};
  EXPECT_EQ(step_answer(archive, "/p/B").kind, StepAnswer::Kind::OpenArchive);
}

TEST(FolderStep, ArchiveChildNames) {
  EXPECT_EQ(archive_child_name("a/b/c", "a"), "b");
  EXPECT_EQ(archive_child_name("a/b", ""), "a");
  EXPECT_EQ(archive_child_name("a", "a"), std::nullopt);
  EXPECT_EQ(archive_child_name("ab/c", "a"), std::nullopt);
  EXPECT_EQ(archive_child_name("", ""), std::nullopt);
  EXPECT_EQ(archive_child_name("a/", "a"), std::nullopt);
}

TEST(FolderJobSlot, ReplacingCancelsTheJobBefore) {
  auto [tx, rx] = rk::platform::Channel<FolderJobMessage>::unbounded();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  FolderJobSlot slot;
  slot.replace(FolderJob{std::move(rx), std::string("k"), cancel});
  EXPECT_TRUE(slot.holds_tree_build("k"));
  slot.replace(spawn_folder_step_scan("/nonexistent/x", 1, false, false));
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(tx.send(StepResult{}));  // the old job's answer is lost
  EXPECT_FALSE(slot.holds_tree_build("k"));
}

}  // namespace
}  // namespace rk::source
