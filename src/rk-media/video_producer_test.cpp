#include "rk-media/video_producer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "rk-decode/colour_description.h"
#include "rk-media/video_clip_fixtures.h"
#include "rk-platform/thread.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;
using rk::platform::Channel;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The seek lines are part of what these tests read; the switch is read once per process.
const bool kSeekLinesOn = [] {
  ::setenv("RK_VIDEO_DIAG", "1", 1);
  return true;
}();

// Plays the session's side: sends commands, takes messages (each within a generous bound, so a
// broken producer fails the test instead of hanging it).
class Session {
 public:
  explicit Session(ProducerRequest request) {
    auto frames = Channel<ProducerMessage>::unbounded();
    auto commands = Channel<DecoderCommand>::unbounded();
    frames_ = std::move(frames.receiver);
    commands_ = std::move(commands.sender);
    thread_.emplace(rk::platform::spawn_thread(
        {.name = "rk-video-test"}, [request = std::move(request), tx = std::move(frames.sender),
                                    rx = std::make_shared<rk::platform::Receiver<DecoderCommand>>(
                                        std::move(commands.receiver))]() mutable {
          run_video_producer(std::move(request), std::move(tx), std::move(*rx));
        }));
  }
  ~Session() {
    commands_.reset();
    frames_.reset();
    thread_->join();
  }

  void credit(int n = 1) {
    for (int i = 0; i < n; ++i) commands_.send(CreditCommand{});
  }
  void seek(std::uint64_t generation, nanoseconds position) {
    commands_.send(SeekCommand{generation, position});
  }
  void stop() { commands_.send(StopCommand{}); }

  std::optional<ProducerMessage> next() {
    auto message = frames_.recv_for(std::chrono::seconds(60));
    if (!message) return std::nullopt;
    return std::move(*message);
  }
  ProducerHeader header() {
    auto message = next();
    EXPECT_TRUE(message && std::holds_alternative<ProducerHeader>(*message));
    if (!message || !std::holds_alternative<ProducerHeader>(*message)) return {};
    return std::get<ProducerHeader>(std::move(*message));
  }
  ProducerFrame frame() {
    auto message = next();
    if (message && std::holds_alternative<ProducerFailed>(*message)) {
      ADD_FAILURE() << "failed: " << std::get<ProducerFailed>(*message).message;
    }
    EXPECT_TRUE(message && std::holds_alternative<ProducerFrame>(*message));
    if (!message || !std::holds_alternative<ProducerFrame>(*message)) return {};
    return std::get<ProducerFrame>(std::move(*message));
  }
  // The thread ended: the frames channel is closed with nothing left in it.
  bool ended() {
    auto message = frames_.recv_for(std::chrono::seconds(60));
    return !message && message.error() == rk::platform::RecvError::Disconnected;
  }
  bool queue_empty() {
    auto message = frames_.try_recv();
    return !message && message.error() == rk::platform::RecvError::Empty;
  }

 private:
  rk::platform::Receiver<ProducerMessage> frames_;
  rk::platform::Sender<DecoderCommand> commands_;
  std::optional<rk::platform::Thread> thread_;
};

ProducerRequest request_for(MediaSource source, std::optional<FrameSize> fit = std::nullopt) {
  ProducerRequest request;
  request.source = std::move(source);
  request.fit = fit;
  request.session = 7;
  return request;
}

std::string failure_of(Session& session) {
  auto message = session.next();
  if (!message || !std::holds_alternative<ProducerFailed>(*message)) return "<no failure>";
  const auto& failed = std::get<ProducerFailed>(*message);
  EXPECT_EQ(failed.session, 7u);
  return failed.message;
}

TEST(VideoProducer, TwoSecondsGiveFiftyFramesFortyMillisecondsApart) {
  Session session(request_for(h264_aac_mp4()));
  const ProducerHeader header = session.header();
  EXPECT_EQ(header.session, 7u);
  EXPECT_EQ(header.width, 320u);
  EXPECT_EQ(header.height, 240u);
  EXPECT_EQ(header.frame_bytes, 320u * 240 * 4);
  EXPECT_TRUE(header.has_audio);
  ASSERT_TRUE(header.duration);
  EXPECT_TRUE(session.queue_empty());  // nothing is decoded without credits
  session.credit(60);
  for (int i = 0; i < 50; ++i) {
    const ProducerFrame frame = session.frame();
    EXPECT_EQ(frame.time, milliseconds(40 * i)) << i;
    EXPECT_EQ(frame.format, VideoPixelFormat::Rgba8);
    EXPECT_EQ(frame.pixels.size(), header.frame_bytes);
    EXPECT_EQ(frame.generation, 0u);
    EXPECT_EQ(frame.pixels[3], 255);
    EXPECT_TRUE(frame.full_range);
    EXPECT_EQ(frame.peak, 1.0f);
  }
  auto end = session.next();
  ASSERT_TRUE(end && std::holds_alternative<ProducerEnd>(*end));
  EXPECT_EQ(std::get<ProducerEnd>(*end).generation, 0u);
  // The credits left over are dropped; a seek to 0 re-opens and frames follow with its generation.
  session.seek(5, nanoseconds(0));
  session.credit();
  const ProducerFrame again = session.frame();
  EXPECT_EQ(again.generation, 5u);
  EXPECT_EQ(again.time, nanoseconds(0));
  session.stop();
  EXPECT_TRUE(session.ended());
}

// A clock that runs ahead of the decoder: the frames already late are passed over before their
// conversion, and the first frame sent says how many went before it; a clock that stands makes
// no frame late.
TEST(VideoProducer, FramesAlreadyLateArePassedOverAndCounted) {
  ProducerRequest request = request_for(h264_aac_mp4());
  auto playhead = std::make_shared<VideoPlayhead>();
  request.playhead = playhead;
  // One second of the clip is behind the clock before the first frame is decoded.
  playhead->run(std::chrono::seconds(1), std::chrono::steady_clock::now());
  Session session(std::move(request));
  session.header();
  session.credit(1);
  const ProducerFrame first = session.frame();
  EXPECT_GE(first.time, milliseconds(900));
  EXPECT_EQ(first.passed_over, static_cast<std::uint32_t>(first.time / milliseconds(40)));
  // Held: the next frames come one after another, none passed over.
  playhead->hold();
  session.credit(2);
  for (int i = 1; i <= 2; ++i) {
    const ProducerFrame next = session.frame();
    EXPECT_EQ(next.time, first.time + milliseconds(40 * i));
    EXPECT_EQ(next.passed_over, 0u);
  }
  session.stop();
  EXPECT_TRUE(session.ended());
}

TEST(VideoProducer, MemorySourceGivesThePathsFrames) {
  Session from_path(request_for(h264_aac_mp4()));
  Session from_memory(request_for(memory_copy(h264_aac_mp4())));
  from_path.header();
  from_memory.header();
  from_path.credit();
  from_memory.credit();
  const ProducerFrame a = from_path.frame();
  const ProducerFrame b = from_memory.frame();
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  EXPECT_EQ(0, std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()));
}

TEST(VideoProducer, SeeksHopForwardAndRecreateBackward) {
  Session session(request_for(h264_aac_mp4()));
  session.header();
  session.credit(3);
  for (int i = 0; i < 3; ++i) session.frame();

  ::testing::internal::CaptureStderr();
  session.seek(1, milliseconds(1000));
  EXPECT_TRUE(session.queue_empty());
  session.credit();  // the landed frame waits for a credit
  const ProducerFrame forward = session.frame();
  EXPECT_EQ(forward.generation, 1u);
  EXPECT_GE(forward.time, milliseconds(1000));
  EXPECT_LT(forward.time, milliseconds(1040));

  session.seek(2, milliseconds(200));
  session.credit();
  const ProducerFrame back = session.frame();
  EXPECT_EQ(back.generation, 2u);
  EXPECT_GE(back.time, milliseconds(200));
  EXPECT_LT(back.time, milliseconds(240));
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("[rk-video] seek HOP to 1.000s: 22 run-up frames in "), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[rk-video] seek recreate to 0.200s: "), std::string::npos) << lines;
}

TEST(VideoProducer, OnlyTheLastOfTwoSeeksRuns) {
  Session session(request_for(h264_aac_mp4()));
  session.header();
  session.seek(1, milliseconds(400));
  session.seek(2, milliseconds(1200));
  session.credit();
  const ProducerFrame frame = session.frame();
  EXPECT_EQ(frame.generation, 2u);
  EXPECT_GE(frame.time, milliseconds(1200));
}

// Time zero is the stream's start even when the first command is a seek: a resume seek sent
// before any frame lands where asked on a stream whose times start 10 s late.
TEST(VideoProducer, EarlySeekOnALateStartingStreamLandsWhereAsked) {
  Session session(request_for(mpeg2_ts_late_start()));
  session.header();
  session.seek(1, milliseconds(1000));
  session.credit();
  const ProducerFrame frame = session.frame();
  EXPECT_GE(frame.time, milliseconds(1000));
  EXPECT_LT(frame.time, milliseconds(1080));
  session.seek(2, milliseconds(0));
  session.credit();
  EXPECT_LT(session.frame().time, milliseconds(40));
}

TEST(VideoProducer, FitBoxAndQuarterTurnGiveUprightFittedFrames) {
  Session session(request_for(rotated_mp4(), FrameSize{1280, 1280}));
  const ProducerHeader header = session.header();
  EXPECT_EQ(header.width, 240u);  // the display size, never enlarged
  EXPECT_EQ(header.height, 320u);
  session.credit();
  const ProducerFrame frame = session.frame();
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    return frame.pixels[(static_cast<std::size_t>(y) * frame.width + x) * 4];
  };
  // Turned counterclockwise, the coded frame's top-left block lands bottom-left.
  EXPECT_GT(pixel(10, 310), 200);
  EXPECT_LT(pixel(230, 10), 50);
  EXPECT_LT(pixel(10, 10), 50);
}

TEST(VideoProducer, HlgGivesP010WhenTheRendererTakesIt) {
  const auto clip = hlg_10bit_mkv();
  ASSERT_TRUE(clip) << "ffmpeg made no 10-bit HEVC clip";
  ProducerRequest request = request_for(*clip);
  request.planar_ok = true;
  request.p010_ok = true;
  Session session(request);
  const ProducerHeader header = session.header();
  EXPECT_EQ(header.frame_bytes, 320u * 240 * 3);
  session.credit();
  const ProducerFrame frame = session.frame();
  EXPECT_EQ(frame.format, VideoPixelFormat::P010);
  std::uint32_t peak_bits = 0;
  std::memcpy(&peak_bits, &frame.peak, 4);
  EXPECT_EQ(peak_bits, 0x409DA2AEu);
  EXPECT_EQ(frame.transfer, kTransferHlg);
  EXPECT_EQ(frame.matrix, kMatrixBt2020);
  EXPECT_FALSE(frame.full_range);
  EXPECT_EQ(frame.colour, rk::decode::colour_transform_from_cicp(9, 8, 0, true));
  // 10 significant bits in the upper bits of each little-endian word.
  for (std::size_t i = 0; i < 64; i += 2) EXPECT_EQ(frame.pixels[i] & 0x3F, 0) << i;

  request.planar_ok = false;  // no planar frames: RGBA
  Session rgba(request);
  rgba.header();
  rgba.credit();
  const ProducerFrame rgba_frame = rgba.frame();
  EXPECT_EQ(rgba_frame.format, VideoPixelFormat::Rgba8);
  EXPECT_EQ(rgba_frame.transfer, kTransferSdr);
  // Its pixels arrive tone mapped into sRGB.
  EXPECT_EQ(rgba_frame.colour, rk::decode::ColourTransform::identity());
  EXPECT_FLOAT_EQ(rgba_frame.peak, 1.0f);
}

// A P010 frame's colour comes from the stream's primaries: BT.2020, DCI-P3 (the DCI white) and
// Display P3 (D65) as they are; none of them is taken for BT.709.
TEST(VideoProducer, P010ColourFollowsTheStreamsPrimaries) {
  const struct {
    const char* primaries;
    std::uint8_t cicp;
  } rows[] = {{"bt2020", 9}, {"smpte431", 11}, {"smpte432", 12}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.primaries);
    const auto clip = hlg_10bit_mkv(row.primaries);
    ASSERT_TRUE(clip) << "ffmpeg made no 10-bit HEVC clip";
    ProducerRequest request = request_for(*clip);
    request.planar_ok = true;
    request.p010_ok = true;
    Session session(request);
    session.header();
    session.credit();
    const ProducerFrame frame = session.frame();
    ASSERT_EQ(frame.format, VideoPixelFormat::P010);
    EXPECT_EQ(frame.colour, rk::decode::colour_transform_from_cicp(row.cicp, 8, 0, true));
  }
}

// The branch for high pixel rates: planar NV12 from software decoding here.
TEST(VideoProducer, PixelRateChoosesThePlanarBranch) {
  ::unsetenv("RK_VIDEO_FORCE_HW");
  const auto uhd = make_clip("uhd30.mp4", test_picture(3840, 2160, 30, 0.1) + " " + kQuickH264);
  const auto dci = make_clip("dci30.mp4", test_picture(4096, 2160, 30, 0.1) + " " + kQuickH264);
  ASSERT_TRUE(uhd && dci);
  const auto first_format = [](const fs::path& clip) {
    Session session(request_for(clip));
    session.header();
    session.credit();
    return session.frame().format;
  };
  EXPECT_EQ(first_format(*uhd), VideoPixelFormat::Rgba8);
  EXPECT_EQ(first_format(*dci), VideoPixelFormat::Nv12);

  ::setenv("RK_VIDEO_FORCE_HW", "1", 1);
  Session forced(request_for(h264_aac_mp4()));
  const ProducerHeader header = forced.header();
  EXPECT_EQ(header.frame_bytes, 320u * 240 * 3 / 2);
  forced.credit();
  const ProducerFrame frame = forced.frame();
  EXPECT_EQ(frame.format, VideoPixelFormat::Nv12);
  EXPECT_FALSE(frame.full_range);
  EXPECT_EQ(frame.matrix, kMatrixBt601);
  ::setenv("RK_VIDEO_FORCE_HW", "0", 1);
  EXPECT_EQ(first_format(*dci), VideoPixelFormat::Rgba8);
  ::unsetenv("RK_VIDEO_FORCE_HW");
}

TEST(VideoProducer, DamagedFilesEndInTheirFailure) {
  {
    Session session(request_for(garbage_mp4()));
    EXPECT_EQ(failure_of(session),
              "corrupt image: this video container is not supported by FFmpeg");
    EXPECT_TRUE(session.ended());
  }
  {
    auto bytes = read_bytes(h264_aac_mp4());
    bytes.resize(bytes.size() / 2);  // the index of an mp4 sits at its end
    Session session(request_for(memory_source(bytes, "cut.mp4")));
    EXPECT_TRUE(failure_of(session).starts_with("corrupt image: ")) << "";
    EXPECT_TRUE(session.ended());
  }
  {
    // Damage inside the stream: frames, then the end or a failure, never a crash or a hang.
    auto bytes = read_bytes(mpeg2_ts_late_start());
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 2; i += 7) bytes[i] ^= 0x5A;
    Session session(request_for(memory_source(bytes, "damaged.ts")));
    session.header();
    session.credit(200);
    for (;;) {
      auto message = session.next();
      ASSERT_TRUE(message);
      if (std::holds_alternative<ProducerFrame>(*message)) continue;
      EXPECT_TRUE(std::holds_alternative<ProducerEnd>(*message) ||
                  std::holds_alternative<ProducerFailed>(*message));
      break;
    }
  }
}

// Two parts of different sizes back to back: at the native size the change ends playback; in a
// fit box every frame is scaled into the same size.
TEST(VideoProducer, SizeChangeMidStream) {
  const MediaSource joined =
      memory_source(sizes_back_to_back(320, 240, 160, 120, 25, 0.4), "joined.ts");

  Session native(request_for(joined));
  native.header();
  native.credit(100);
  std::string failure;
  int frames = 0;
  for (;;) {
    auto message = native.next();
    ASSERT_TRUE(message);
    if (std::holds_alternative<ProducerFrame>(*message)) {
      ++frames;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ProducerFailed>(*message));
    failure = std::get<ProducerFailed>(*message).message;
    break;
  }
  EXPECT_EQ(failure, "video changed size mid-stream");
  EXPECT_EQ(frames, 10);

  Session fitted(request_for(joined, FrameSize{200, 200}));
  const ProducerHeader header = fitted.header();
  EXPECT_EQ(header.width, 200u);
  EXPECT_EQ(header.height, 150u);
  fitted.credit(100);
  for (int i = 0; i < 20; ++i) {
    const ProducerFrame frame = fitted.frame();
    EXPECT_EQ(frame.width, 200u);
    EXPECT_EQ(frame.pixels.size(), header.frame_bytes);
  }
}

TEST(VideoProducer, ThreadEndsWhenTheSessionIsGone) {
  auto frames = Channel<ProducerMessage>::unbounded();
  auto commands = Channel<DecoderCommand>::unbounded();
  commands.sender.reset();  // the session dropped its command end
  run_video_producer(request_for(h264_aac_mp4()), std::move(frames.sender),
                     std::move(commands.receiver));
  auto header = frames.receiver.try_recv();
  EXPECT_TRUE(header && std::holds_alternative<ProducerHeader>(*header));
}

}  // namespace
}  // namespace rk::media
