/*
 * Runs the media jobs against in-memory items and small generated clips, and checks what comes out
 * of their channels. Most jobs are called directly on the test's thread, so their messages are
 * already queued when the test looks at them. The successful archive video is the exception: its
 * producer runs on a thread of its own while the test polls the session, and has to be stopped
 * before it is joined.
 */
#include "rk-app-core/playback/media_jobs.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/test_item_source.h"
#include "rk-decode/gif_test_fixtures.h"
#include "rk-media/video_clip_fixtures.h"
#include "rk-platform/thread.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using rk::app::testing::TestItem;
using rk::app::testing::TestItemSource;

// Polls the session until it leaves Opening (the producer answered) or fails.
void poll_until_answered(VideoSession& session) {
  // The session only moves on when it is polled. After 30 seconds the loop gives up without
  // reporting anything, so callers must check the state themselves.
  const auto start = std::chrono::steady_clock::now();
  while (session.state() == VideoSessionState::Opening &&
         std::chrono::steady_clock::now() - start < 30s) {
    session.poll_frame(std::chrono::steady_clock::now());
    std::this_thread::yield();
  }
}

// The job returns right after the failed read, so no thread is needed and a single poll is enough
// to bring the session to Failed. The item's last field, true, is what makes its read fail.
TEST(ArchiveVideoJob, AFailedReadIsTheSessionsOnlyMessage) {
  auto items =
      std::make_shared<TestItemSource>(std::vector<TestItem>{{"clip.mp4", {}, std::nullopt, true}});
  auto [session, ends] = VideoSession::create(3, 16, kFrameBudgetBytes, kMaxQueuedFrames);
  auto cell = std::make_shared<MediaSourceCell>();
  archive_video_open_thread(VideoJob{.ends = std::move(ends), .session = 3}, items, 0, "clip.mp4",
                            cell);
  session.poll_frame(std::chrono::steady_clock::now());
  EXPECT_EQ(session.state(), VideoSessionState::Failed);
  EXPECT_EQ(session.failure(), "couldn't read the video from the archive: disk on fire");
  // The cell is filled only after a successful read.
  EXPECT_FALSE(cell->get());
}

TEST(ArchiveVideoJob, TheMemberIsReadOnceAndSharedWithTheSound) {
  const auto clip = rk::media::testing::h264_aac_mp4();
  auto items = std::make_shared<TestItemSource>(std::vector<TestItem>{
      {"clip.mp4", rk::media::testing::read_bytes(clip), std::nullopt, false}});
  auto [session, ends] = VideoSession::create(4, 16, kFrameBudgetBytes, kMaxQueuedFrames);
  auto fresh = std::make_shared<MediaSourceCell>();
  // The lambda moves the ends out of their shared pointer, so it can do its work only once.
  auto thread = rk::platform::spawn_thread(
      {.name = "rk-video"},
      [items, fresh, ends = std::make_shared<DecoderEnds>(std::move(ends))]() mutable {
        archive_video_open_thread(VideoJob{.ends = std::move(*ends), .session = 4}, items, 0,
                                  "clip.mp4", fresh);
      });
  poll_until_answered(session);
  EXPECT_EQ(session.state(), VideoSessionState::Buffering);
  EXPECT_EQ(session.has_audio(), true);
  // The job fills the cell before it starts the producer, so an answered session means the source
  // is there.
  const auto source = fresh->get();
  ASSERT_TRUE(source);
  const auto* memory = std::get_if<rk::media::MediaInMemory>(&*source);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->name, "clip.mp4");
  EXPECT_EQ(memory->bytes->size(), std::filesystem::file_size(clip));
  // The source for the sound points at the bytes the producer uses; a second read of the archive
  // member would make this 2.
  EXPECT_EQ(items->whole_reads.load(), 1);
  // Stopping comes first: join waits for the producer, which runs until it is told to end.
  session.stop();
  thread.join();
  // A second store leaves the first.
  fresh->set(rk::media::MediaSource(std::filesystem::path("/elsewhere.mp4")));
  EXPECT_TRUE(std::holds_alternative<rk::media::MediaInMemory>(*fresh->get()));
}

// The first item fails while being read, the second reads well but is cut off after three bytes.
// Only the read error's text is fixed by the job itself, so the second check asks just for a
// failure.
TEST(AnimationJob, ReadErrorsAndStills) {
  std::atomic<bool> cancel{false};
  TestItemSource items(
      {{"a.gif", {}, std::nullopt, true}, {"b.gif", {'G', 'I', 'F'}, std::nullopt, false}});
  EXPECT_EQ(decode_animation_job(items, 0, std::nullopt, cancel).result.error(),
            "read error: disk on fire");
  EXPECT_FALSE(decode_animation_job(items, 1, std::nullopt, cancel).result.has_value());
}

// Covers both sides of the size limit. A 4096x4096 frame at 4 bytes a pixel takes 64 MiB, so 512
// MiB has room for eight such pictures in all, and the window gets only what the decoder's working
// memory and the upload leave over.
TEST(AnimationJob, AnAnimationPastTheLimitComesAsItsOutlineWithAWindow) {
  std::atomic<bool> cancel{false};
  namespace dt = rk::decode::testing;
  TestItemSource items(
      {{"three.gif",
        dt::write_gif(4, 4, {dt::solid(4, 4, 0), dt::solid(4, 4, 1), dt::solid(4, 4, 2)}),
        std::nullopt, false},
       {"dots.gif", dt::scattered_dots_gif(4096, 10'000), std::nullopt, false}});
  // Small enough: decoded whole, every frame's pixels there.
  auto small = decode_animation_job(items, 0, std::nullopt, cancel);
  ASSERT_TRUE(small.result) << small.result.error();
  EXPECT_FALSE(small.result->window);
  EXPECT_FALSE(small.feed);
  EXPECT_EQ(small.result->anim.frames.size(), 3u);
  // 4 wide by 4 high at 4 bytes a pixel: 64 bytes.
  EXPECT_EQ(small.result->anim.frames[2].pixels.size(), 4u * 4 * 4);

  // 2,048 frames of 64 MiB: only their delays and sizes, and the window that brings them.
  auto large = decode_animation_job(items, 1, std::nullopt, cancel);
  ASSERT_TRUE(large.result) << large.result.error();
  ASSERT_TRUE(large.result->window);
  ASSERT_TRUE(large.feed);
  const auto& anim = large.result->anim;
  EXPECT_EQ(anim.frames.size(), rk::decode::kMaxAnimationFrames);
  EXPECT_TRUE(anim.truncated);
  // The outline carries no pixels; they come later through the window, once the feed runs.
  EXPECT_TRUE(std::ranges::all_of(anim.frames, [](const auto& f) { return f.pixels.empty(); }));
  EXPECT_EQ(anim.frames[0].width, 4096u);
  EXPECT_EQ(large.feed->frame_count, rk::decode::kMaxAnimationFrames);
  // Four frames fit beside the canvas, what it puts back and the upload: 512 MiB in all.
  EXPECT_EQ(large.result->window->capacity(), 4u);
}

// Without a viewport the limit itself is the answer; a smaller viewport lowers it, a larger one
// can't raise it.
TEST(LivePhotoJob, LongestSideFollowsTheFitViewportUpTo1440) {
  EXPECT_EQ(live_photo_longest_side(std::nullopt), 1440u);
  EXPECT_EQ(live_photo_longest_side(rk::decode::ImageSize{800, 600}), 800u);
  EXPECT_EQ(live_photo_longest_side(rk::decode::ImageSize{1920, 1080}), 1440u);
}

// The kinds are indexes into LiveMotionMessage: 0 header, 1 frame, 2 done, 3 failed. Reordering
// the variant's alternatives would break these checks.
TEST(LivePhotoJob, ChunksBecomeMessagesInOrder) {
  auto clip = rk::media::testing::make_clip(
      "motion-job.mov",
      rk::media::testing::test_picture(64, 48, 30, 0.2) + " " + rk::media::testing::kQuickH264);
  ASSERT_TRUE(clip);
  auto [tx, rx] = rk::platform::Channel<LiveMotionMessage>::unbounded();
  // Runs to its end before anything is received, which works because the channel is unbounded and
  // holds every message until then.
  motion_producer_thread(*clip, 1440, std::make_shared<std::atomic<bool>>(false), std::move(tx));
  std::vector<std::size_t> kinds;
  while (auto message = rx.try_recv()) kinds.push_back(message->index());
  // At least a header, one frame and the end.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), 0u);
  EXPECT_EQ(kinds.back(), 2u);
  // Everything between the first and the last message is a frame: with 8 messages, 6 of them.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 1u), static_cast<long>(kinds.size() - 2));
  // A missing clip fails as its only message.
  auto [tx2, rx2] = rk::platform::Channel<LiveMotionMessage>::unbounded();
  motion_producer_thread("/nonexistent/clip.mov", 1440, std::make_shared<std::atomic<bool>>(false),
                         std::move(tx2));
  auto only = rx2.try_recv();
  ASSERT_TRUE(only);
  EXPECT_TRUE(std::holds_alternative<LiveMotionFailed>(*only));
  // Neither a header before the failure nor an end after it.
  EXPECT_FALSE(rx2.try_recv());
}

}  // namespace
}  // namespace rk::app
