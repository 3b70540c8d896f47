// The text reader in the core: the Text page and the copy_text action start one job per item,
// the frame tick stores its result under that item, and a rotation or a new list drops what was
// read. The work is a gated fake, so each interleaving is forced.

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/text/gated_text_work_test_support.h"

namespace rk::app {
namespace {

using testing::CommandRig;
using testing::last_text_copy;
using testing::TextGate;

bool refresh_queued(const AppCore& core) {
  return std::ranges::any_of(core.shell_requests, [](const ShellRequest& r) {
    return std::holds_alternative<shell::RefreshOverlay>(r);
  });
}

class TextCommandsTest : public ::testing::Test {
 protected:
  explicit TextCommandsTest(testing::TextAnswer answer = testing::name_and_rotation) : rig_(4) {
    rig_.core.text_reader = TextReaderState(testing::gated_text_work(gate_, std::move(answer)));
  }
  ~TextCommandsTest() override { gate_->let_all_finish(); }

  // Ticks until the awaited job's result has been taken.
  void take_result() {
    testing::tick_until(rig_.core, [&] { return !rig_.core.text_reader.awaiting(); });
  }

  std::shared_ptr<TextGate> gate_ = std::make_shared<TextGate>();
  CommandRig rig_;
  AppCore& core_ = rig_.core;
};

TEST_F(TextCommandsTest, TheTextPageReadsEachItemOnceAndTurningReadsItAgain) {
  rig_.show(1);
  EXPECT_EQ(core_.current_image_text().kind, ImageTextView::Kind::Reading);
  core_.tick();
  EXPECT_EQ(gate_->start_count(), 0u) << "the Text page is closed: nothing is read";

  core_.run_action(Action::ShowText);
  core_.tick();
  core_.tick();  // still running: no second job
  gate_->wait_started(1);
  EXPECT_TRUE(core_.text_reader.awaiting_item(1));
  EXPECT_TRUE(core_.engine_busy()) << "the tick keeps polling while a job runs";
  core_.shell_requests.clear();
  gate_->let_finish(1);
  take_result();
  EXPECT_TRUE(refresh_queued(core_)) << "the Text page shows the item: it is drawn again";
  EXPECT_EQ(core_.current_image_text(),
            (ImageTextView{ImageTextView::Kind::Result, {{}, {"item1.jpg 0"}, {}}}));
  core_.tick();
  EXPECT_EQ(gate_->start_count(), 1u) << "a cached result starts no job";

  // A turned picture is read again, turned as the view shows it.
  core_.run_action(Action::RotateCw);
  EXPECT_EQ(core_.current_image_text().kind, ImageTextView::Kind::Reading);
  core_.tick();
  gate_->wait_started(2);
  EXPECT_EQ(gate_->start(1), std::make_pair(std::uint64_t{1}, std::uint8_t{1}));
  take_result();
  EXPECT_EQ(core_.current_image_text().result.lines, std::vector<std::string>{"item1.jpg 1"});

  // Turning while the job runs abandons it: its result is never stored.
  rig_.show(2);
  core_.tick();
  gate_->wait_started(3);
  core_.run_action(Action::RotateCw);
  EXPECT_FALSE(core_.text_reader.awaiting());
  gate_->let_finish(2);
  core_.tick();
  gate_->wait_started(4);
  EXPECT_EQ(gate_->start(3), std::make_pair(std::uint64_t{2}, std::uint8_t{1}));
  take_result();
  EXPECT_EQ(core_.current_image_text().result.lines, std::vector<std::string>{"item2.jpg 1"});
}

TEST_F(TextCommandsTest, AResultForAnotherPageOrItemIsStoredWithoutARedraw) {
  rig_.show(0);
  core_.run_action(Action::ShowText);
  core_.tick();
  gate_->wait_started(1);
  core_.run_action(Action::FullExif);  // the Details page now
  core_.shell_requests.clear();
  gate_->let_finish(0);
  take_result();
  EXPECT_FALSE(refresh_queued(core_));
  ASSERT_NE(core_.text_reader.result(0), nullptr);
}

TEST_F(TextCommandsTest, ARebuiltListDropsTheLateResult) {
  rig_.show(0);
  core_.run_action(Action::ShowText);
  core_.tick();
  gate_->wait_started(1);
  const std::uint64_t generation = core_.text_reader.generation();
  core_.rebuild_playlist(testing::named_items(4), "/elsewhere", std::nullopt, false, 0);
  EXPECT_EQ(core_.text_reader.generation(), generation + 1);
  EXPECT_FALSE(core_.text_reader.awaiting());
  gate_->let_finish(0);
  core_.tick();
  EXPECT_EQ(core_.text_reader.cached_count(), 0u);
}

// Item 0 holds two blocks of 5 characters (one of two bytes), item 1 a QR code and a block,
// item 2 a QR code only, item 3 nothing.
ImageTextResult scripted(std::string_view name, std::uint8_t) {
  if (name == "item0.jpg") return {{}, {"Hello", "w\u00f6rld"}, {}};
  if (name == "item1.jpg") return {{"https://example.org/x"}, {"Menu"}, {}};
  if (name == "item2.jpg") return {{"a", "b", "c"}, {}, {}};
  return {};
}

class TextCopyTest : public TextCommandsTest {
 protected:
  TextCopyTest() : TextCommandsTest(scripted) { gate_->let_all_finish(); }

  // copy_text with nothing cached: "Reading text…", then the copy when the result comes.
  void copy_after_reading() {
    core_.run_action(Action::CopyText);
    EXPECT_EQ(core_.toast->text, "Reading text\u2026");
    take_result();
  }
};

TEST_F(TextCopyTest, TheCopyWaitsForTheReadingAndSaysWhatWasCopied) {
  struct Case {
    std::uint64_t item;
    std::string clipboard;
    std::string toast;
  };
  const Case cases[] = {
      {0, "Hello\nw\u00f6rld", "Copied 10 characters"},
      {1, "https://example.org/x\nMenu", "Copied text + 1 QR code"},
      {2, "a\nb\nc", "Copied 3 QR codes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    rig_.show(c.item);
    core_.shell_requests.clear();
    copy_after_reading();
    const shell::TextCopy* copy = last_text_copy(core_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text, c.clipboard);
    EXPECT_EQ(copy->toast, c.toast);
    // Cached now: copied at once.
    core_.shell_requests.clear();
    core_.run_action(Action::CopyText);
    ASSERT_NE(last_text_copy(core_), nullptr);
    EXPECT_FALSE(core_.text_reader.awaiting());
  }

  rig_.show(3);
  core_.shell_requests.clear();
  copy_after_reading();
  EXPECT_EQ(last_text_copy(core_), nullptr);
  EXPECT_EQ(core_.toast->text, "No text found");
}

TEST_F(TextCopyTest, NothingDisplayedIsNothingToCopy) {
  CommandRig empty(0);
  empty.core.run_action(Action::CopyText);
  EXPECT_EQ(empty.core.toast->text, "Nothing to copy");
  EXPECT_EQ(empty.core.current_image_text().kind, ImageTextView::Kind::Nothing);
}

// The copy is of the item the user asked about, also when another one shows by the time it is
// read; the job it replaced for another item stores nothing.
TEST_F(TextCommandsTest, CopyingAnotherItemAbandonsTheRunningJob) {
  rig_.show(0);
  core_.run_action(Action::ShowText);
  core_.tick();
  gate_->wait_started(1);
  rig_.show(1);
  core_.run_action(Action::CopyText);
  EXPECT_TRUE(core_.text_reader.awaiting_item(1));
  gate_->wait_started(2);
  rig_.show(2);
  core_.run_action(Action::ShowText);  // closes the page: nothing new is read
  core_.shell_requests.clear();
  gate_->let_finish(0);
  gate_->let_finish(1);
  take_result();
  EXPECT_EQ(core_.text_reader.result(0), nullptr);
  ASSERT_NE(core_.text_reader.result(1), nullptr);
  ASSERT_NE(last_text_copy(core_), nullptr);
  EXPECT_EQ(last_text_copy(core_)->text, "item1.jpg 0");
}

}  // namespace
// The frame tick keeps the text cache near the displayed item: at 5120 results nothing goes;
// above that only the 4096 nearest the displayed item stay.
TEST(TextCacheBoundTest, TheTickKeepsTheResultsNearestTheDisplayedItem) {
  constexpr std::uint64_t kShown = 3000;
  CommandRig rig(5200);
  AppCore& core = rig.core;
  core.text_reader = TextReaderState(
      [](const rk::source::ItemSource&, std::uint64_t, std::uint8_t, const std::atomic<bool>&) {
        return ImageTextResult{{}, {"line"}, {}};
      });
  rig.show(kShown);
  // Filled straight through the reader, one job at a time.
  const auto read = [&](std::uint64_t item) {
    core.text_reader.spawn(item, core.source, 0);
    while (!core.text_reader.poll()) std::this_thread::yield();
  };
  for (std::uint64_t item = 0; item < 5120; ++item) read(item);
  core.tick();
  ASSERT_EQ(core.text_reader.cached_count(), 5120u) << "5120 results are within the bound";

  read(5120);
  core.tick();
  ASSERT_EQ(core.text_reader.cached_count(), 4096u);
  // The nearest 4096 to item 3000: every item within 2047 of it, and one of the two at 2048.
  for (std::uint64_t item = 0; item <= 5120; ++item) {
    const std::uint64_t distance = item > kShown ? item - kShown : kShown - item;
    if (distance == 2048) continue;
    EXPECT_EQ(core.text_reader.result(item) != nullptr, distance < 2048) << "item " << item;
  }
  EXPECT_NE(core.text_reader.result(kShown - 2048) != nullptr,
            core.text_reader.result(kShown + 2048) != nullptr);
}

}  // namespace rk::app
