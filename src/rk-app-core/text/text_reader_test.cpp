#include "rk-app-core/text/text_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/text/gated_text_work_test_support.h"
#include "rk-app-core/text/item_cache_prune.h"
#include "rk-app-core/text/job_release_counter_test_support.h"
#include "rk-app-core/text/text_test_fixtures.h"

namespace rk::app {
namespace {

using testing::TestItem;
using testing::TestItemSource;

using Gate = testing::TextGate;

TextWork gated_work(std::shared_ptr<Gate> gate) { return testing::gated_text_work(gate); }

class TextReaderStateTest : public ::testing::Test {
 protected:
  rk::source::SourceHandle source() {
    return jobs_.track(std::make_shared<TestItemSource>(std::vector<TestItem>{
        {"a.png", {}, {}, false}, {"b.png", {}, {}, false}, {"c.png", {}, {}, false}}));
  }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  testing::JobReleaseCounter jobs_;  // before the state: its jobs release their handles into it
  TextReaderState state_{gated_work(gate_)};
};

TEST_F(TextReaderStateTest, OneJobPerItemAndANewItemAbandonsTheOld) {
  state_.spawn(0, source(), 0);
  state_.spawn(0, source(), 0);  // still running: no second job
  gate_->wait_started(1);
  EXPECT_TRUE(state_.awaiting_item(0));

  state_.spawn(1, source(), 0);  // another item: job 0 is abandoned
  gate_->wait_started(2);
  EXPECT_TRUE(state_.awaiting_item(1));
  gate_->let_finish(0);
  gate_->let_finish(1);
  jobs_.wait_released(3);  // two jobs and the refused spawn's handle

  const auto arrival = state_.poll();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->item, 1u);
  EXPECT_EQ(arrival->copy, std::nullopt);
  EXPECT_FALSE(state_.awaiting());
  EXPECT_EQ(state_.result(0), nullptr);  // the abandoned result is never stored
  ASSERT_NE(state_.result(1), nullptr);
  EXPECT_EQ(state_.result(1)->lines, std::vector<std::string>{"b.png 0"});

  state_.spawn(1, source(), 0);  // cached: no job
  EXPECT_FALSE(state_.awaiting());
  EXPECT_EQ(gate_->start_count(), 2u);
  EXPECT_FALSE(state_.poll().has_value());
}

TEST_F(TextReaderStateTest, TurningAnItemDropsItsResultAndItsJob) {
  state_.spawn(0, source(), 0);
  gate_->let_finish(0);
  jobs_.wait_released(1);
  ASSERT_TRUE(state_.poll().has_value());
  ASSERT_NE(state_.result(0), nullptr);

  state_.forget(0);
  EXPECT_EQ(state_.result(0), nullptr);
  state_.spawn(0, source(), 1);  // read again, turned
  jobs_.wait_released(1);
  gate_->wait_started(2);
  jobs_.wait_released(2);
  ASSERT_TRUE(state_.poll().has_value());
  EXPECT_EQ(state_.result(0)->lines, std::vector<std::string>{"a.png 1"});

  state_.spawn(2, source(), 0);
  gate_->wait_started(3);
  state_.forget(2);  // turned while read: the job is abandoned
  EXPECT_FALSE(state_.awaiting());
  gate_->let_finish(2);
  jobs_.wait_released(3);
  EXPECT_FALSE(state_.poll().has_value());
  EXPECT_EQ(state_.result(2), nullptr);
}

TEST_F(TextReaderStateTest, RebuildingTheListDropsLateResults) {
  state_.spawn(0, source(), 0);
  gate_->let_finish(1);
  state_.spawn(1, source(), 0);
  gate_->wait_started(2);
  gate_->let_finish(0);
  state_.clear();
  EXPECT_EQ(state_.generation(), 1u);
  EXPECT_FALSE(state_.awaiting());
  jobs_.wait_released(2);
  EXPECT_FALSE(state_.poll().has_value());
  EXPECT_EQ(state_.result(1), nullptr);
  EXPECT_EQ(state_.cached_count(), 0u);
}

TEST_F(TextReaderStateTest, CopyTextCopiesTheCachedResultOrReadsFirst) {
  const CopyOutcome reading{std::nullopt, "Reading text\u2026"};
  EXPECT_EQ(state_.copy_text(2, source(), 3), reading);
  EXPECT_EQ(state_.copy_text(2, source(), 3), reading);  // one job, one toast a press
  gate_->let_finish(2);
  jobs_.wait_released(2);
  const auto arrival = state_.poll();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->item, 2u);
  EXPECT_EQ(arrival->copy, (CopyOutcome{"c.png 3", "Copied 7 characters"}));
  EXPECT_EQ(gate_->start_count(), 1u);
  // Cached now: copied at once, without reading the image again.
  EXPECT_EQ(state_.copy_text(2, source(), 3), (CopyOutcome{"c.png 3", "Copied 7 characters"}));
  EXPECT_FALSE(state_.awaiting());

  // Copying another item abandons a job awaited for a third one; only the copied item's result
  // is stored.
  state_.spawn(0, source(), 0);
  gate_->wait_started(2);
  EXPECT_EQ(state_.copy_text(1, source(), 0), reading);
  gate_->let_finish(0);
  gate_->let_finish(1);
  jobs_.wait_released(5);
  ASSERT_EQ(state_.poll()->item, 1u);
  EXPECT_EQ(state_.result(0), nullptr);
}

TEST(ItemCachePrune, Above5120OnlyThe4096NearestStay) {
  std::unordered_map<std::uint64_t, int> cache;
  for (std::uint64_t i = 0; i < 5120; ++i) cache[i] = 0;
  prune_item_cache(cache, 3000);
  EXPECT_EQ(cache.size(), 5120u);

  cache[5120] = 0;
  prune_item_cache(cache, 3000);
  ASSERT_EQ(cache.size(), 4096u);
  // 3000 - 2048 .. 3000 + 2047 are the nearest; at distance 2048 one of 952 and 5048 may stay.
  std::uint64_t farthest = 0;
  for (const auto& [item, _] : cache) farthest = std::max(farthest, item_distance(item, 3000));
  EXPECT_EQ(farthest, 2048u);
  for (std::uint64_t item = 953; item <= 5047; ++item) EXPECT_TRUE(cache.contains(item)) << item;
}

TEST(ReadImageTextJob, AnItemThatDoesNotDecodeGivesTheReadErrorAndNoLists) {
  auto cut_png = testing::magick("-size 64x64 plasma:", "cut.png");
  ASSERT_GT(cut_png.size(), 200u);
  cut_png.resize(40);  // the signature and the header, no pixel data
  const TestItemSource source({{"noise.png", {1, 2, 3, 4, 5, 6, 7, 8}, {}, false},
                               {"cut.png", cut_png, {}, false},
                               {"gone.png", {}, std::nullopt, true}});
  const auto engine = rk::platform::make_ocr_engine({"/nonexistent", {"en"}});
  const auto qr = make_zxing_qr_reader();
  const ImageTextResult noise = read_image_text_job(source, 0, 0, *engine, *qr);
  EXPECT_TRUE(noise.codes.empty());
  EXPECT_TRUE(noise.lines.empty());
  EXPECT_EQ(noise.error, "Can't read this image (unsupported format)");

  const ImageTextResult cut = read_image_text_job(source, 1, 0, *engine, *qr);
  ASSERT_TRUE(cut.error.has_value());
  EXPECT_TRUE(cut.error->starts_with("Can't read this image (corrupt image: ")) << *cut.error;
  EXPECT_TRUE(cut.lines.empty());

  const ImageTextResult gone = read_image_text_job(source, 2, 0, *engine, *qr);
  EXPECT_EQ(gone.error, "Can't read this image (corrupt image: read error: disk on fire)");
}

TEST(ReadImageTextJob, TextIsReadTurnedAsTheViewShowsIt) {
  // The text runs upwards in the file; a quarter turn clockwise makes it read across.
  const auto png = testing::magick(
      "-size 640x140 xc:white -font DejaVu-Sans -pointsize 48 -fill black "
      "-annotate +40+90 'HELLO WORLD' -rotate -90",
      "upwards.png");
  ASSERT_FALSE(png.empty());
  const TestItemSource source({{"upwards.png", png, {}, false}});
  const auto engine =
      rk::platform::make_ocr_engine({"/usr/share/tesseract-ocr/5/tessdata", {"en_US.UTF-8"}});
  const auto qr = make_zxing_qr_reader();
  const ImageTextResult turned = read_image_text_job(source, 0, 1, *engine, *qr);
  EXPECT_EQ(turned.lines, std::vector<std::string>{"HELLO WORLD"});
  EXPECT_EQ(turned.error, std::nullopt);
}

// The core's end while the system's OCR reads a full page: the recognition is cut short and the
// state joins its job, so no reading is left using the process's OCR engine while the program
// ends (the engine is freed with the program's other statics).
TEST(TextReaderStateEnd, CutsARunningRecognitionShortAndJoinsIt) {
  std::string lines;
  for (int y = 60; y < 2900; y += 48) {
    lines +=
        fmt::format(" -annotate +40+{} 'Line {} of a page the reader takes a while to read'", y, y);
  }
  const auto png = testing::magick(
      "-size 2000x2900 xc:white -font DejaVu-Sans -pointsize 30 -fill black" + lines, "page.png");
  ASSERT_FALSE(png.empty());
  testing::JobReleaseCounter jobs;
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;                   // guarded by mutex
    std::optional<ImageTextResult> result;  // guarded by mutex
  };
  auto seen = std::make_shared<Seen>();
  auto state = std::make_unique<TextReaderState>(
      [seen, work = system_text_work()](const rk::source::ItemSource& source, std::uint64_t item,
                                        std::uint8_t rotation, const std::atomic<bool>& stop) {
        {
          std::lock_guard lock(seen->mutex);
          seen->started = true;
        }
        seen->changed.notify_all();
        ImageTextResult result = work(source, item, rotation, stop);
        std::lock_guard lock(seen->mutex);
        seen->result = result;
        return result;
      });
  state->spawn(0,
               jobs.track(std::make_shared<TestItemSource>(
                   std::vector<TestItem>{{"page.png", png, {}, false}})),
               0);
  {
    std::unique_lock lock(seen->mutex);
    ASSERT_TRUE(
        seen->changed.wait_for(lock, std::chrono::seconds(30), [&] { return seen->started; }));
  }
  const auto end_at = std::chrono::steady_clock::now();
  state.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - end_at, std::chrono::seconds(30));
  EXPECT_EQ(jobs.released(), 1u) << "the reading ran on after the state's end";
  std::lock_guard lock(seen->mutex);
  ASSERT_TRUE(seen->result.has_value());
  // Cut short while the page decodes, between two steps or between two words.
  const std::string error = seen->result->error.value_or("no error");
  EXPECT_TRUE(error == "Can't read this image (cancelled)" ||
              error == "Text recognition failed (stopped)" ||
              error == "Text recognition failed (TessBaseAPI::Recognize: stopped)")
      << "the recognition ran to its end: " << error;
}

}  // namespace
}  // namespace rk::app
