// Cut and damaged media files, from disk and from memory, through every reader of rk-media:
// each call ends in a value or an error in its reader's words, never a crash or a hang. Every
// loop is bounded far beyond what the clips hold, so a reader that never reaches its end fails
// the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "rk-media/fallback_audio_reader.h"
#include "rk-media/ff_audio_decoder.h"
#include "rk-media/live_photo_motion.h"
#include "rk-media/media_probe.h"
#include "rk-media/poster_frames.h"
#include "rk-media/text_cues.h"
#include "rk-media/video_clip_fixtures.h"
#include "rk-media/video_reader.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;

// A clip of 2 s at 25 pictures a second holds about 50 frames, so a count that gets this far means
// the reader never reported an end.
constexpr int kLoopBound = 10'000;

// 2 s of H.264 with AAC sound and a SubRip track, in Matroska; an MP4 with its index in front
// (so a cut file still opens), and MPEG-2 in MPEG-TS.
std::vector<fs::path> intact_clips() {
  const fs::path srt = clip_dir() / "damage.srt";
  // The temporary stream closes at the end of this statement, so the subtitles are on disk before
  // make_clip reads them.
  std::ofstream(srt) << "1\n00:00:00,200 --> 00:00:01,000\nOne\n\n"
                        "2\n00:00:01,200 --> 00:00:01,900\nTwo\n\n";
  const std::string picture_and_tone = test_picture(320, 240, 25, 2) + " " + test_tone(2);
  std::vector<fs::path> clips;
  for (const auto& [name, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"damage-source.mkv", picture_and_tone + " -i '" + srt.string() +
                                     "' -map 0 -map 1 -map 2 " + kQuickH264 + " -c:a aac -c:s srt"},
           {"damage-source.mp4",
            picture_and_tone + " " + kQuickH264 + " -c:a aac -movflags +faststart"},
           {"damage-source.ts", picture_and_tone + " -c:v mpeg2video -c:a mp2"},
       }) {
    auto clip = make_clip(name, arguments);
    // A clip that could not be made fails the test but is left out, so the others still run.
    EXPECT_TRUE(clip) << name;
    if (clip) clips.push_back(*clip);
  }
  return clips;
}

using Bytes = std::vector<std::uint8_t>;

// One way to spoil a file. The bytes are taken by value, so the intact ones stay usable for the
// next kind of damage.
struct Damage {
  const char* name;
  std::function<Bytes(Bytes)> apply;
};

// Keeps the first tenths of the file, rounded down: 15 bytes cut to 9 tenths leave 13.
Bytes cut_to(Bytes bytes, std::size_t tenths) {
  bytes.resize(bytes.size() * tenths / 10);
  return bytes;
}

const Damage kDamages[] = {
    {"cut-1", [](Bytes b) { return cut_to(std::move(b), 1); }},
    {"cut-5", [](Bytes b) { return cut_to(std::move(b), 5); }},
    {"cut-9", [](Bytes b) { return cut_to(std::move(b), 9); }},
    {"scrambled-middle",
     [](Bytes b) {
       // Flips bits in every seventh byte between a third and half of the file: of 6000 bytes,
       // those at 2000, 2007 and so on below 3000. The length and the head stay as they were.
       for (std::size_t i = b.size() / 3; i < b.size() / 2; i += 7) b[i] ^= 0x5A;
       return b;
     }},
    {"zeroed-head",
     [](Bytes b) {
       // The minimum keeps the fill inside files shorter than 4096 bytes.
       std::fill(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 4'096), 0);
       return b;
     }},
};

// Runs both sound readers over the source. Failing to open is accepted as long as the error
// carries its text.
void read_sound(const MediaSource& source) {
  if (auto sound = FfAudioDecoder::open(source, 2, std::nullopt)) {
    int blocks = 0;
    for (; blocks < kLoopBound; ++blocks) {
      auto block = sound->decode(2'400);
      if (!block) {
        EXPECT_FALSE(block.error().message().empty());
        break;
      }
      // An empty block marks the end of the sound.
      if (block->empty()) break;
    }
    EXPECT_LT(blocks, kLoopBound);
    // Seeks back after the end or an error. The decoded block is dropped, as only the return from
    // the call matters here.
    if (sound->seek(std::chrono::milliseconds(500))) (void)sound->decode(2'400);
  } else {
    EXPECT_FALSE(sound.error().empty());
  }
  if (auto sound = open_fallback_audio(source, 44'100, std::nullopt)) {
    int blocks = 0;
    for (; blocks < kLoopBound; ++blocks) {
      auto block = read_fallback_audio(*sound);
      if (!block) {
        EXPECT_TRUE(block.error().text().starts_with("corrupt image: ")) << block.error().text();
        break;
      }
      if (std::holds_alternative<AudioEnd>(*block)) break;
    }
    EXPECT_LT(blocks, kLoopBound);
  } else {
    EXPECT_TRUE(sound.error().text().starts_with("corrupt image: ")) << sound.error().text();
  }
}

void read_subtitles(const MediaSource& source) {
  const auto tracks = probe_media_ff(source, 1);
  if (!tracks) {
    EXPECT_TRUE(tracks.error().starts_with("couldn't open the video (") ||
                tracks.error().starts_with("unreadable video container: "))
        << tracks.error();
    // Without a probe result there is no track list to walk.
    return;
  }
  for (const TrackInfo& track : tracks->subtitles.tracks) {
    auto cues =
        EmbeddedCueReader::open(source, track.id.index, std::make_shared<std::atomic<bool>>(false));
    // A failed assertion leaves only this helper, so the caller goes on with the remaining
    // readers.
    ASSERT_TRUE(cues) << cues.error();
    int batches = 0;
    for (; batches < kLoopBound; ++batches) {
      auto batch = cues->next();
      // An error and an exhausted reader both end the loop; either is a valid outcome.
      if (!batch || !*batch) break;
    }
    EXPECT_LT(batches, kLoopBound);
  }
}

void read_pictures(const MediaSource& source) {
  if (auto reader = open_video_reader(source)) {
    if (reader->set_output(OutputKind::Rgb32, FrameSize{160, 120})) {
      int frames = 0;
      for (; frames < kLoopBound; ++frames) {
        auto read = reader->read_frame();
        // A read that succeeds without a frame is the end of the video.
        if (!read || !read->frame) break;
        (void)reader->copy_frame();
      }
      EXPECT_LT(frames, kLoopBound);
    }
  } else {
    EXPECT_TRUE(reader.error().text().starts_with("corrupt image: ")) << reader.error().text();
  }
  // Never set, so an extraction that stops early does so because of the data.
  std::atomic<bool> cancel{false};
  const auto poster = extract_poster(source, FrameSize{160, 120}, false, cancel);
  if (!poster) {
    EXPECT_FALSE(poster.error().empty());
  }
}

// A Live Photo's motion is read from a file: Header first (or a lone Failed), one last chunk.
void read_motion(const fs::path& clip) {
  std::atomic<bool> cancel{false};
  std::vector<VideoChunk> chunks;
  stream_live_photo_motion(clip, 160, cancel,
                           [&](VideoChunk chunk) { chunks.push_back(std::move(chunk)); });
  // Guards the front and back calls below. The chunks are examined right after the call, so the
  // streaming must be over when it returns.
  ASSERT_FALSE(chunks.empty());
  // A single chunk must be the failure; a header with nothing after it does not pass.
  if (chunks.size() == 1) {
    EXPECT_TRUE(std::holds_alternative<MotionFailed>(chunks[0]));
    return;
  }
  EXPECT_TRUE(std::holds_alternative<MotionHeader>(chunks.front()));
  EXPECT_TRUE(std::holds_alternative<MotionDone>(chunks.back()) ||
              std::holds_alternative<MotionFailed>(chunks.back()));
}

// Three clips with five kinds of damage, each read from disk and from memory, make 30 sources.
TEST(DamagedMedia, EveryReaderEndsInAValueOrItsError) {
  for (const fs::path& clip : intact_clips()) {
    const Bytes intact = read_bytes(clip);
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(clip.filename().string() + " " + damage.name);
      const fs::path damaged =
          clip_dir() / (std::string(damage.name) + "-" + clip.filename().string());
      const Bytes bytes = damage.apply(intact);
      // Written before any reader opens the path. The memory source gets the same bytes and file
      // name, so both forms offer the same extension as a hint.
      write_bytes(damaged, bytes);
      for (const MediaSource& source :
           {MediaSource(damaged), memory_source(bytes, damaged.filename().string())}) {
        read_sound(source);
        read_subtitles(source);
        read_pictures(source);
        const auto probed = probe_media_reader(source, 1);
        // Success is fine too, since some damage leaves a file that still opens.
        if (!probed) {
          EXPECT_TRUE(probed.error().text().starts_with("corrupt image: "));
        }
      }
      // Runs once per damaged file, outside the source loop, because it takes a path.
      read_motion(damaged);
    }
  }
}

}  // namespace
}  // namespace rk::media
