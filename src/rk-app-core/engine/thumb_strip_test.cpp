// The thumbnail strip: the cache's budget and eviction order, the accounting of requests in
// flight (the tests play the derive thread on the strip's own channels, so every arrival is
// forced), the real derive thread, and what the core feeds the strip.

#include "rk-app-core/engine/thumb_strip.h"

#include <gtest/gtest.h>

#include <sstream>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;

std::vector<std::uint8_t> bytes_of(std::uint64_t count) { return std::vector<std::uint8_t>(count); }

// Visible 10..12, near 4..18, focus 11, far 64.
ThumbFocus strip_focus() { return ThumbFocus{{10, 12}, {4, 18}, 11, 64}; }

// A cache whose budget is `budget` bytes, filled with `items`, each of `each` bytes.
ThumbCache filled(std::uint64_t budget, const std::vector<std::uint64_t>& items,
                  std::uint64_t each) {
  ThumbCache cache;
  cache.budget = budget;
  for (const std::uint64_t item : items) {
    EXPECT_EQ(cache.insert(item, 1, 1, 1, bytes_of(each), strip_focus()), ThumbInsert::Inserted);
  }
  return cache;
}

std::vector<std::uint64_t> keys(const ThumbCache& cache) {
  std::vector<std::uint64_t> out;
  for (const auto& [item, entry] : cache.entries) out.push_back(item);
  std::ranges::sort(out);
  return out;
}

TEST(ThumbCache, BudgetAndBands) {
  ThumbCache cache;
  EXPECT_EQ(cache.budget, 256'000'000u) << "decimal, not 256 MiB";
  const ThumbFocus focus = strip_focus();
  EXPECT_EQ(focus.band(10), 0);
  EXPECT_EQ(focus.band(12), 0);
  EXPECT_EQ(focus.band(4), 1);
  EXPECT_EQ(focus.band(19), 2);
  EXPECT_EQ(focus.band(75), 2);
  EXPECT_EQ(focus.band(76), 3);
  // Without a window from the panel only the focus item is in bands 0 and 1.
  const ThumbFocus alone{{11, 11}, {11, 11}, 11, 64};
  EXPECT_EQ(alone.band(11), 0);
  EXPECT_EQ(alone.band(12), 2);
}

TEST(ThumbCache, InsertionResults) {
  struct Case {
    const char* what;
    std::uint8_t cached_level;  // of item 11, 255: none cached
    std::uint8_t level;
    std::uint64_t bytes;
    ThumbInsert expected;
  };
  const Case cases[] = {
      {"into an empty cache", 255, 1, kMiB, ThumbInsert::Inserted},
      {"a preview's never replaces a full image's", 1, 0, kMiB, ThumbInsert::Kept},
      {"a full image's replaces a preview's", 0, 1, kMiB, ThumbInsert::Inserted},
      {"the same level replaces", 1, 1, kMiB, ThumbInsert::Inserted},
      {"larger than the whole budget, even into an empty cache", 255, 1, 256'000'001,
       ThumbInsert::Refused},
  };
  for (const Case& c : cases) {
    ThumbCache cache;
    if (c.cached_level != 255) cache.insert(11, c.cached_level, 1, 1, bytes_of(8), strip_focus());
    const auto revision = cache.revision;
    EXPECT_EQ(cache.insert(11, c.level, 2, 2, bytes_of(c.bytes), strip_focus()), c.expected)
        << c.what;
    const bool inserted = c.expected == ThumbInsert::Inserted;
    EXPECT_EQ(cache.revision, revision + (inserted ? 1 : 0)) << c.what;
    if (inserted) {
      EXPECT_EQ(cache.used, c.bytes) << c.what;
      EXPECT_EQ(cache.entries.at(11).level, c.level) << c.what;
      EXPECT_EQ(cache.entries.at(11).seq, cache.next_seq) << c.what;
    }
  }
}

TEST(ThumbCache, EvictsTheHighestBandFarthestAndGreatestItemFirst) {
  // Room for five entries: 11 in band 0, 19 and 30 in band 2 (8 and 19 from the focus), 90 and
  // 100 in band 3 (79 and 89 from it).
  ThumbCache cache = filled(5 * kMiB, {11, 19, 30, 90, 100}, kMiB);
  // A near item (band 1) needs two entries' room: the two band-3 ones go, farthest first.
  const auto revision = cache.revision;
  EXPECT_EQ(cache.insert(5, 1, 1, 1, bytes_of(2 * kMiB), strip_focus()), ThumbInsert::Inserted);
  EXPECT_EQ(keys(cache), (std::vector<std::uint64_t>{5, 11, 19, 30}));
  EXPECT_EQ(cache.revision, revision + 3) << "two evictions and the insertion";
  EXPECT_EQ(cache.used, 5 * kMiB);

  // Equal distance in one band: the greater item index goes first (0 and 22 are both 11 from
  // the focus, in band 2).
  ThumbCache tie = filled(2 * kMiB, {0, 22}, kMiB);
  EXPECT_EQ(tie.insert(11, 1, 1, 1, bytes_of(kMiB), strip_focus()), ThumbInsert::Inserted);
  EXPECT_EQ(keys(tie), (std::vector<std::uint64_t>{0, 11}));
}

TEST(ThumbCache, ARefusalEvictsNothing) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> cached;  // 1 MiB each, filling 3 MiB
    std::uint64_t item;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      // Full of visible items: a far one (band 3) finds nothing less wanted.
      {"no candidate", {10, 11, 12}, 200, kMiB},
      // Item 30 (band 2) could evict only the band-3 entry 100, which frees too little.
      {"candidates too small together", {10, 11, 100}, 30, 2 * kMiB},
  };
  for (const Case& c : cases) {
    ThumbCache cache = filled(3 * kMiB, c.cached, kMiB);
    const auto revision = cache.revision;
    EXPECT_EQ(cache.insert(c.item, 1, 1, 1, bytes_of(c.bytes), strip_focus()), ThumbInsert::Refused)
        << c.what;
    EXPECT_EQ(keys(cache), c.cached) << c.what;
    EXPECT_EQ(cache.revision, revision) << c.what;
    EXPECT_EQ(cache.used, 3 * kMiB) << c.what;
  }
}

TEST(ThumbCache, AFittingInsertionOrAReplacementOfTheSameSizeEvictsNothing) {
  ThumbCache cache = filled(3 * kMiB, {100, 200}, kMiB);
  EXPECT_EQ(cache.insert(11, 1, 1, 1, bytes_of(kMiB), strip_focus()), ThumbInsert::Inserted);
  EXPECT_EQ(keys(cache), (std::vector<std::uint64_t>{11, 100, 200})) << "bands play no part";
  // Full now; the old entry's bytes count as free.
  EXPECT_EQ(cache.insert(200, 1, 1, 1, bytes_of(kMiB), strip_focus()), ThumbInsert::Inserted);
  EXPECT_EQ(keys(cache), (std::vector<std::uint64_t>{11, 100, 200}));
  EXPECT_EQ(cache.used, 3 * kMiB);
}

// A strip whose derive thread is the test: the strip's ends of two channels, the test's ends
// kept here.
struct StripOnTestChannels {
  StripOnTestChannels() {
    auto [request_sender, request_receiver] =
        rk::platform::Channel<ThumbJob>::bounded(kThumbRequestCapacity);
    auto [result_sender, result_receiver] = rk::platform::Channel<ThumbReady>::unbounded();
    strip.derive_requests = std::move(request_sender);
    strip.derive_results = std::move(result_receiver);
    strip.derive_spawned = true;
    jobs.emplace(std::move(request_receiver));
    answers.emplace(std::move(result_sender));
  }
  // Answers the next job, with a thumbnail of w x h or, for w = 0, without one.
  void answer(std::uint32_t w, std::uint32_t h, bool preview = false) {
    auto job = jobs->try_recv();
    ASSERT_TRUE(job.has_value());
    ThumbReady ready{std::nullopt, job->generation, job->item};
    if (w) ready.thumbnail = testing::picture(w, h, preview);
    ASSERT_TRUE(answers->send(std::move(ready)));
  }

  ThumbStrip strip;
  std::optional<rk::platform::Receiver<ThumbJob>> jobs;
  std::optional<rk::platform::Sender<ThumbReady>> answers;
};

TEST(ThumbStrip, EveryRequestIsAnsweredSoThePendingCountFalls) {
  StripOnTestChannels rig;
  ThumbStrip& strip = rig.strip;
  for (std::uint64_t item = 0; item < 3; ++item) {
    EXPECT_TRUE(strip.submit(item, testing::picture(64, 48)));
  }
  EXPECT_FALSE(strip.ask_again);
  EXPECT_FALSE(strip.submit(3, testing::picture(64, 48))) << "three requests at most wait";
  EXPECT_TRUE(strip.ask_again) << "the dropped image is to be asked for again";
  EXPECT_EQ(strip.pending_count, 3u);
  EXPECT_TRUE(strip.has_pending(1));

  rig.answer(64, 48);
  rig.answer(0, 0);  // the derivation failed: it answers without a thumbnail
  EXPECT_TRUE(strip.poll(0, nullptr));
  EXPECT_EQ(strip.pending_count, 1u);
  EXPECT_FALSE(strip.has_pending(1));
  EXPECT_TRUE(strip.has_thumbnail(0));
  EXPECT_FALSE(strip.has_thumbnail(1));

  // A reset starts a new generation: what was asked before still lowers the count but is
  // never inserted.
  strip.reset();
  rig.answer(64, 48);
  EXPECT_FALSE(strip.poll(0, nullptr));
  EXPECT_EQ(strip.pending_count, 0u);
  EXPECT_FALSE(strip.has_thumbnail(2));
}

TEST(ThumbStrip, WhatTheStripRefusesToHandOn) {
  StripOnTestChannels rig;
  ThumbStrip& strip = rig.strip;
  ASSERT_TRUE(strip.submit(7, testing::picture(8, 8)));
  rig.answer(8, 8);
  ASSERT_TRUE(strip.poll(7, nullptr));
  EXPECT_FALSE(strip.submit(7, testing::picture(8, 8))) << "a full image's thumbnail is cached";
  EXPECT_TRUE(strip.submit(7, testing::picture(8, 8, true))) << "a preview still goes on";
  rig.answer(8, 8, true);
  EXPECT_FALSE(strip.poll(7, nullptr)) << "its level-0 thumbnail does not replace level 1";

  ThumbStrip never_spawned;
  EXPECT_FALSE(never_spawned.submit(1, testing::picture(8, 8)));
  EXPECT_EQ(never_spawned.pending_count, 0u);
}

TEST(ThumbStrip, TileDiagnosticsForTheFirstAndEveryTenth) {
  StripOnTestChannels rig;
  ThumbStrip& strip = rig.strip;
  strip.t0 = std::chrono::steady_clock::now();
  std::ostringstream log;
  for (std::uint64_t item = 0; item < 20; ++item) {
    ASSERT_TRUE(strip.submit(item, testing::picture(4, 4)));
    rig.answer(4, 4);
    strip.poll(item, &log);
  }
  std::vector<std::string> tiles;
  std::istringstream lines(log.str());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("[thumb-diag] tile #", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
    tiles.push_back(line.substr(19, line.find(' ', 19) - 19));
  }
  EXPECT_EQ(tiles, (std::vector<std::string>{"1", "10", "20"}));
}

TEST(ThumbStrip, TheDeriveThreadAnswersEveryJobAndEndsWithItsChannel) {
  auto [request_sender, request_receiver] = rk::platform::Channel<ThumbJob>::unbounded();
  auto [result_sender, result_receiver] = rk::platform::Channel<ThumbReady>::unbounded();
  rk::decode::DecodedImage panorama = testing::picture(10000, 1000);
  rk::decode::DecodedImage damaged = testing::picture(64, 64);
  damaged.pixel_format = rk::decode::PixelFormat::Rgba16F;  // a buffer half the size it needs
  ASSERT_TRUE(request_sender.send(ThumbJob{std::move(panorama), 4, 1}));
  ASSERT_TRUE(request_sender.send(ThumbJob{std::move(damaged), 4, 2}));
  { auto closed = std::move(request_sender); }
  std::thread worker(thumb_derive_loop, std::move(request_receiver), std::move(result_sender));
  worker.join();  // ends once the request channel is closed and drained

  auto first = result_receiver.try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->item, 1u);
  EXPECT_EQ(first->generation, 4u);
  ASSERT_TRUE(first->thumbnail.has_value());
  EXPECT_EQ(first->thumbnail->width, 512u);
  EXPECT_EQ(first->thumbnail->height, 51u);
  auto second = result_receiver.try_recv();
  ASSERT_TRUE(second.has_value()) << "a failed derivation still answers";
  EXPECT_EQ(second->item, 2u);
  EXPECT_FALSE(second->thumbnail.has_value());
  EXPECT_EQ(result_receiver.try_recv().error(), rk::platform::RecvError::Disconnected);
}

TEST(ThumbStrip, AVideosPictureReachesTheStripBeforeItWasOpenedAnImageDoesNot) {
  std::vector<testing::TestItem> items{{"clip.mp4", {}, {}, false}, {"still.jpg", {}, {}, false}};
  testing::CoreRig rig(
      testing::opened_items(std::make_shared<testing::TestItemSource>(std::move(items))));
  AppCore& core = rig.core;
  core.feed_thumb_strip(testing::result_for(core, 1, FitMode::Fit, testing::picture(32, 32)));
  EXPECT_FALSE(core.thumbs.derive_spawned);
  EXPECT_EQ(core.thumbs.pending_count, 0u);
  core.feed_thumb_strip(testing::result_for(core, 0, FitMode::Fit, testing::picture(32, 32)));
  EXPECT_TRUE(core.thumbs.derive_spawned);
  EXPECT_EQ(core.thumbs.pending_count, 1u);
  EXPECT_TRUE(core.thumbs.has_pending(0));
}

// A thumbnail whose image was dropped at a full channel is asked for again once the derive
// thread answers, so its cell does not wait for the next navigation.
TEST(ThumbStrip, AnImageDroppedAtAFullChannelIsAskedForAgainOnceThereIsRoom) {
  testing::CoreRig rig(testing::opened_items(testing::named_items(4)));
  AppCore& core = rig.core;
  core.left_panel_on = true;
  core.left_panel_tab = kLeftPanelThumbnails;
  core.thumbs.open = true;
  StripOnTestChannels channels;
  core.thumbs.derive_requests = std::move(channels.strip.derive_requests);
  core.thumbs.derive_results = std::move(channels.strip.derive_results);
  core.thumbs.derive_spawned = true;
  for (std::uint64_t item = 1; item < 4; ++item) {
    ASSERT_TRUE(core.thumbs.submit(item, testing::picture(8, 8)));
  }
  ASSERT_FALSE(core.thumbs.submit(0, testing::picture(8, 8)));
  const auto asks_for_item_0 = [&] {
    return std::ranges::any_of(core.last_wanted, [](const DecodeRequest& r) {
      return r.item == 0 && r.kind == DecodeKind::Thumbnail;
    });
  };
  core.last_wanted.clear();
  core.poll_thumbnails();
  EXPECT_TRUE(core.thumbs.ask_again) << "no room yet";
  EXPECT_FALSE(asks_for_item_0());
  auto job = channels.jobs->try_recv();
  ASSERT_TRUE(job.has_value());
  ASSERT_TRUE(channels.answers->send(ThumbReady{testing::picture(8, 8), job->generation, job->item}));
  core.poll_thumbnails();
  EXPECT_FALSE(core.thumbs.ask_again);
  EXPECT_TRUE(asks_for_item_0()) << "the strip asks for item 0's thumbnail again";
}

}  // namespace
}  // namespace rk::app
