/*
 * Checks the rows, targets, counts and position keys for folders on disk and in archives, then the
 * view that shows them. Rows are compared as short strings from layout, so one expected list
 * covers order, depth and marks together. The view tests move a clock by hand, poll the job slot
 * for the worker's answer and pass it back to the view, while a recording sink keeps each set of
 * rows shown.
 */
#include "rk-source/folder_tree/folder_tree_rows.h"

#include <gtest/gtest.h>

#include <thread>

#include "rk-source/folder_tree/folder_tree_view.h"
#include "rk-source/path_list_source.h"
#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using testing::TestTree;
using namespace std::chrono_literals;

// A row as "label@depth" with its marks: + expanded, * current, ^ parent link, =N count.
std::vector<std::string> layout(const FolderTreeRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows.rows) {
    std::string s = row.label + "@" + std::to_string(row.depth);
    if (row.expanded) s += "+";
    if (row.is_current) s += "*";
    if (row.is_parent_link) s += "^";
    if (row.media_count) s += "=" + std::to_string(*row.media_count);
    out.push_back(s);
  }
  return out;
}

using Rows = std::vector<std::string>;

// T/x/{a/{a2, b/{b2, c/{s1, s2}}}, z, .h, lnk -> z}
class FolderTree : public ::testing::Test {
 protected:
  // Later layouts list neither the hidden folder x/.h nor the link x/lnk, so both are here to
  // prove that they are left out.
  void SetUp() override {
    for (const char* d : {"x/a/a2", "x/a/b/b2", "x/a/b/c/s1", "x/a/b/c/s2", "x/z", "x/.h"}) {
      tree.dir(d);
    }
    tree.link("z", "x/lnk");
  }
  std::string top_parent_label() const { return tree.root().filename().native(); }
  TestTree tree;
};

TEST_F(FolderTree, FullRowsShowTheWayDown) {
  // The opened folder is x/a, so the top row is its parent x and the link row leads to the test
  // root. Null counts leave every row without a number.
  const auto rows = build_folder_tree_rows(tree / "x/a", tree / "x/a/b/c", nullptr, true);
  EXPECT_EQ(layout(rows), (Rows{top_parent_label() + "@0^", "x@0+", "a@1+", "a2@2", "b@2+", "b2@3",
                                "c@3+*", "s1@4", "s2@4", "z@1"}));
  // The link row shifts rows and targets alike, so index 1 is the top and index 6 the current
  // folder c.
  ASSERT_EQ(rows.targets.size(), rows.rows.size());
  EXPECT_EQ(rows.targets[0].folder, tree.root());
  EXPECT_EQ(rows.targets[1].folder, tree / "x");
  EXPECT_EQ(rows.targets[6].folder, tree / "x/a/b/c");
  EXPECT_EQ(rows.targets[9].folder, tree / "x/z");
}

TEST_F(FolderTree, CountsAndTheLiteBuild) {
  for (const char* f : {"x/a/b/c/1.jpg", "x/a/b/c/s1/2.jpg", "x/a/b/3.jpg", "x/a/4.jpg"}) {
    tree.file(f);
  }
  // The last path lies outside the opened folder and must add to no count. The other four all lie
  // in or below x/a, two of them in or below x/a/b/c.
  PathListSource source({tree / "x/a/b/c/1.jpg", tree / "x/a/b/c/s1/2.jpg", tree / "x/a/b/3.jpg",
                         tree / "x/a/4.jpg", "/elsewhere/5.jpg"});
  const auto counts = count_media_per_folder(source, tree / "x/a");
  EXPECT_EQ(counts.at(tree / "x/a"), 4u);
  EXPECT_EQ(counts.at(tree / "x/a/b/c"), 2u);
  EXPECT_EQ(counts.at(tree / "x/a/b/c/s1"), 1u);
  EXPECT_EQ(counts.count(tree / "x"), 0u);  // above the opened folder

  // The lite build shows only folders with listed items, and the way down.
  const auto lite = build_folder_tree_rows(tree / "x/a", tree / "x/a/b/c", &counts, false);
  EXPECT_EQ(layout(lite),
            (Rows{top_parent_label() + "@0^", "x@0+", "a@1+=4", "b@2+=3", "c@3+*=2", "s1@4=1"}));
  // The full build adds a2, b2, s2 and z, which hold no items and so show no number.
  const auto full = build_folder_tree_rows(tree / "x/a", tree / "x/a/b/c", &counts, true);
  EXPECT_EQ(layout(full), (Rows{top_parent_label() + "@0^", "x@0+", "a@1+=4", "a2@2", "b@2+=3",
                                "b2@3", "c@3+*=2", "s1@4=1", "s2@4", "z@1"}));
}

TEST(FolderTreeRows, TheEllipsisComesAtSixNames) {
  const auto chain_of = [](std::size_t n) {
    std::vector<std::string> chain;
    for (std::size_t i = 0; i < n; ++i) chain.push_back("f" + std::to_string(i));
    return chain;
  };
  // Each level holds just the name on the way down, and the extra last level gives the current
  // folder one child.
  const auto levels_of = [](const std::vector<std::string>& chain) {
    std::vector<std::vector<TreeName>> levels(chain.size() + 1);
    for (std::size_t k = 0; k < chain.size(); ++k) levels[k] = {{chain[k], chain[k]}};
    levels[chain.size()] = {{"sub", "sub"}};
    return levels;
  };
  std::vector<TreeRowRef> refs;
  auto five = chain_of(5);
  EXPECT_EQ(layout({build_tree_rows("top", levels_of(five), five, refs), {}}),
            (Rows{"top@0+", "f0@1+", "f1@2+", "f2@3+", "f3@4+", "f4@5+*", "sub@6"}));
  // Six names reach the limit: the first level shown is 6 - 4 = 2, so f0 and f1 give way to the
  // ellipsis and f2 moves to depth 2.
  auto six = chain_of(6);
  EXPECT_EQ(layout({build_tree_rows("top", levels_of(six), six, refs), {}}),
            (Rows{"top@0+", "\xE2\x80\xA6@1", "f2@2+", "f3@3+", "f4@4+", "f5@5+*", "sub@6"}));
  // With eight names the deepest rows keep the same depths as with six; just the number of hidden
  // names grows.
  auto eight = chain_of(8);
  const auto rows = build_tree_rows("top", levels_of(eight), eight, refs);
  EXPECT_EQ(layout({rows, {}}),
            (Rows{"top@0+", "\xE2\x80\xA6@1", "f4@2+", "f5@3+", "f6@4+", "f7@5+*", "sub@6"}));
  EXPECT_TRUE(rows[1].is_ellipsis);
  EXPECT_EQ(refs[1].kind, TreeRowRef::Kind::Ellipsis);
}

// An archive's source stand-in: member names only.
class Members final : public ItemSource {
 public:
  explicit Members(std::vector<std::string> names) : names_(std::move(names)) {}
  std::uint64_t len() const override { return names_.size(); }
  std::string_view item_name(std::uint64_t i) const override {
    return i < names_.size() ? std::string_view(names_[i]) : std::string_view{};
  }
  std::optional<std::filesystem::path> archive_path() const override { return "/d/p/photos.zip"; }
  std::expected<Bytes, IoError> read(std::uint64_t) const override { return Bytes{}; }
  std::optional<std::uint64_t> item_size(std::uint64_t) const override { return std::nullopt; }

 private:
  std::vector<std::string> names_;
};

TEST(FolderTreeRows, ArchiveRows) {
  Members members({"top.jpg", "a/b/x.jpg", "a/b/y.jpg", "a/b/c/z.jpg", "a/q.jpg", "e/f.jpg"});
  // Folder a counts x, y, z and q, and b counts x, y and z. The top counts all six, including
  // top.jpg, which lies in no folder.
  const auto rows = build_archive_tree_rows(members, "/d/p/photos.zip", "a/b");
  EXPECT_EQ(layout(rows), (Rows{"p@0^", "photos.zip@0+=6", "a@1+=4", "b@2+*=3", "c@3=1", "e@1=1"}));
  EXPECT_EQ(rows.targets[2].prefix, "a");
  EXPECT_EQ(rows.targets[3].prefix, "a/b");
  EXPECT_EQ(rows.targets[4].prefix, "a/b/c");
  EXPECT_EQ(rows.targets[1].kind, TreeRowTarget::Kind::ArchiveFolder);
  // The archive's top has an empty prefix, so the kind is what tells it from a row that opens
  // nothing.
  EXPECT_EQ(rows.targets[1].prefix, "");
  EXPECT_EQ(folder_label("/"), "/");
  EXPECT_EQ(archive_label("/"), "archive");
}

TEST(FolderTreeRows, ThePositionKeyChangesWithTheFolderOnly) {
  PathListSource source({"/o/a/1.jpg", "/o/a/2.jpg", "/o/b/3.jpg", "/o/4.jpg", "/x/5.jpg"});
  EXPECT_EQ(tree_position_key("/o", source, 0), tree_position_key("/o", source, 1));
  EXPECT_EQ(tree_position_key("/o", source, 0), "/o|a");
  EXPECT_EQ(tree_position_key("/o", source, 2), "/o|b");
  // An item directly in the opened folder leaves the part after the bar empty, unlike the "@root"
  // used when nothing is displayed.
  EXPECT_EQ(tree_position_key("/o", source, 3), "/o|");
  // An item outside the opened folder is keyed by its parent's whole path.
  EXPECT_EQ(tree_position_key("/o", source, 4), "/o|/x");
  EXPECT_EQ(tree_position_key("/o", source, std::nullopt), "/o|@root");
  Members members({"a/b/x.jpg"});
  EXPECT_EQ(tree_position_key("/d/p/photos.zip", members, 0), "/d/p/photos.zip|a/b");
}

struct RecordingRows final : TreeRowsSink {
  void show_tree_rows(const FolderTreeRows& rows) override { shown.push_back(layout(rows)); }
  void clear_tree_rows() override { ++cleared; }
  std::vector<Rows> shown;
  int cleared = 0;
};

// The view with a clock the test moves by hand.
class TreeView : public FolderTree {
 protected:
  // Item 0 lies in c and item 1 in its parent b, so changing the displayed index moves the
  // position to another folder.
  void SetUp() override {
    FolderTree::SetUp();
    tree.file("x/a/b/c/1.jpg");
    tree.file("x/a/b/3.jpg");
    source = path_list_source({tree / "x/a/b/c/1.jpg", tree / "x/a/b/3.jpg"});
    position = TreePosition{tree / "x/a", source, nullptr, 0, false};
  }
  // Polls the slot as the frame tick does until the worker's answer comes (none when the
  // worker ended without one).
  std::optional<FolderJobMessage> next_answer() {
    // Ends without an answer once the slot has no job, so a worker that gives none cannot hang the
    // test.
    while (slot.has_job()) {
      if (auto message = slot.poll()) return message;
      std::this_thread::yield();
    }
    return std::nullopt;
  }
  // Waits for the full build in the slot and hands its answer to the view.
  void drain(FolderTreeView& view) {
    auto message = next_answer();
    // A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_TRUE(message.has_value());
    view.on_tree_rows(position, std::get<TreeRowsMessage>(std::move(*message)), sink);
  }
  Instant now{};
  // The view reads the time through this member, so adding to now is all it takes to let time
  // pass.
  Clock clock = [this] { return now; };
  std::shared_ptr<PathListSource> source;
  TreePosition position;
  FolderJobSlot slot;
  RecordingRows sink;
};

TEST_F(TreeView, LiteRowsAtOnceThenFullRowsFromTheWorker) {
  FolderTreeView view(clock);
  view.tick(position, false, slot, sink);
  ASSERT_EQ(sink.shown.size(), 1u);  // lite: only folders with items
  // The lite rows end at c, because s1 and s2 hold no items.
  EXPECT_EQ(sink.shown[0].back(), "c@3+*=1");
  EXPECT_TRUE(slot.has_job());
  drain(view);
  ASSERT_EQ(sink.shown.size(), 2u);
  EXPECT_EQ(sink.shown[1].size(), 10u);  // full: every folder
  view.tick(position, false, slot, sink);
  EXPECT_EQ(sink.shown.size(), 2u);  // same folder: nothing rebuilt

  position.displayed = 1;  // another folder
  view.tick(position, false, slot, sink);
  ASSERT_EQ(sink.shown.size(), 3u);
  // Index 3 follows the link row, the top and a. The count is 2 because b's own item and the one
  // in c both count for it.
  EXPECT_EQ(sink.shown[2][3], "b@2+*=2");
}

TEST_F(TreeView, AStaleKeysRowsAreDropped) {
  FolderTreeView view(clock);
  view.rebuild(position, false, slot, sink);  // a full build for the folder of item 0
  auto first_job = next_answer();
  ASSERT_TRUE(first_job.has_value());
  // The answer in hand was built for folder c, while the position passed along with it now lies in
  // b.
  position.displayed = 1;  // the user moved on before the answer was taken
  const auto shown = sink.shown.size();
  view.on_tree_rows(position, std::get<TreeRowsMessage>(std::move(*first_job)), sink);
  EXPECT_EQ(sink.shown.size(), shown);

  // The build for the new position is handed on.
  view.tick(position, false, slot, sink);
  drain(view);
  // The current folder is now b, so c is one of its plain children and is not expanded.
  EXPECT_EQ(sink.shown.back(), (Rows{top_parent_label() + "@0^", "x@0+", "a@1+", "a2@2", "b@2+*",
                                     "b2@3", "c@3", "z@1"}));
}

TEST_F(TreeView, SteppingRapidlyBuildsLiteRowsAtMostEvery100ms) {
  FolderTreeView view(clock);
  // The second argument says that the user is stepping: lite rows appear at once, but no worker
  // starts.
  view.tick(position, true, slot, sink);
  EXPECT_EQ(sink.shown.size(), 1u);
  EXPECT_FALSE(slot.has_job());  // no directory reads while stepping
  position.displayed = 1;
  now += 50ms;
  view.tick(position, true, slot, sink);
  EXPECT_EQ(sink.shown.size(), 1u);  // too soon
  // This makes exactly 100 ms since the first build, which is enough: the limit itself counts as
  // elapsed.
  now += 50ms;
  view.tick(position, true, slot, sink);
  EXPECT_EQ(sink.shown.size(), 2u);
  EXPECT_FALSE(slot.has_job());
  // The position has not changed since the last lite rows; the end of stepping alone must start
  // the full build.
  view.tick(position, false, slot, sink);  // the key is released: the full build starts
  EXPECT_TRUE(slot.has_job());
  drain(view);
  ASSERT_EQ(sink.shown.size(), 3u);
  // The eight rows are the link, x, a, a2, b, b2, c and z.
  EXPECT_EQ(sink.shown[2].size(), 8u);  // the full rows of the folder reached

  view.hide(sink);
  EXPECT_EQ(sink.cleared, 1);
  // Hiding also forgets the last key built.
  EXPECT_FALSE(view.last_built_key().has_value());
}

}  // namespace
}  // namespace rk::source
