#include "rk-media/ff_input.h"

#include <gtest/gtest.h>

#include "rk-media/ffmpeg.h"
#include "rk-media/media_test_clips.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;

fs::path small_clip() {
  auto clip = make_clip("small.mp4", test_picture(160, 120, 25, 1) + " " + test_tone(1) + " " +
                                         kQuickH264 + " -c:a aac");
  EXPECT_TRUE(clip);
  return *clip;
}

TEST(FfInput, OpensFromPathAndFromMemoryAlike) {
  const fs::path clip = small_clip();
  auto from_path = open_ff_input(clip);
  ASSERT_TRUE(from_path) << from_path.error();
  auto from_memory = open_ff_input(memory_copy(clip));
  ASSERT_TRUE(from_memory) << from_memory.error();
  EXPECT_EQ(from_path->context()->nb_streams, 2u);
  EXPECT_EQ(from_memory->context()->nb_streams, 2u);
  EXPECT_EQ(from_memory->name(), "small.mp4");
  EXPECT_EQ(from_memory->interrupt().deadline_ms(), -1);  // an idle input never times out
  // The input keeps the bytes alive on its own.
  MediaSource source = memory_copy(clip);
  auto input = open_ff_input(source);
  source = fs::path("/nowhere");
  AVPacket* packet = av_packet_alloc();
  EXPECT_EQ(av_read_frame(input->context(), packet), 0);
  av_packet_free(&packet);
}

TEST(FfInput, NamesWithNulsOpenWithoutThem) {
  const fs::path clip = small_clip();
  auto bytes = read_bytes(clip);
  auto input = open_ff_input(memory_source(bytes, std::string("sm\0all.mp4", 10)));
  ASSERT_TRUE(input) << input.error();
}

TEST(FfInput, FailuresInTheirTexts) {
  const fs::path garbage = clip_dir() / "garbage.mp4";
  write_bytes(garbage, std::vector<std::uint8_t>(4096, 0x5A));
  EXPECT_EQ(open_ff_input(garbage).error(), "couldn't open the video (" + garbage.string() +
                                                "): Invalid data found when processing input");
  EXPECT_EQ(open_ff_input(memory_copy(garbage)).error(),
            "couldn't open the video (garbage.mp4): Invalid data found when processing input");
  EXPECT_EQ(open_ff_input(memory_source(std::vector<std::uint8_t>{}, "empty.mkv")).error(),
            "couldn't open the video (empty.mkv): Invalid data found when processing input");
  const std::string with_nul("/tmp/a\0b.mp4", 12);
  const auto nul_path = open_ff_input(fs::path(with_nul));
  ASSERT_FALSE(nul_path);
  EXPECT_TRUE(nul_path.error().starts_with("couldn't open the video (/tmp/a")) << nul_path.error();
  EXPECT_TRUE(open_ff_input(clip_dir() / "missing.mp4")
                  .error()
                  .ends_with("missing.mp4): No such file or directory"));
}

TEST(FfInput, CancelledBeforeOpeningFailsAtOnce) {
  std::atomic<bool> cancel{true};
  const auto input = open_ff_input(small_clip(), &cancel);
  ASSERT_FALSE(input);
  EXPECT_TRUE(input.error().starts_with("couldn't open the video (")) << input.error();
  EXPECT_TRUE(input.error().ends_with("Immediate exit requested")) << input.error();
}

// A picture in front of an MPEG-TS stream: probing takes the file for a JPEG, which is no
// video container; the name's MIME type then names the demuxer that reads it.
TEST(FfInput, NameHintRetriesWithItsDemuxer) {
  const auto picture = make_clip("noise.jpg",
                                 "-f lavfi -i 'nullsrc=s=96x96,geq=random(1)*255:128:128' "
                                 "-frames:v 1 -q:v 1");
  const auto stream = make_clip("late.ts", test_picture(160, 120, 25, 1) + " -c:v mpeg2video");
  ASSERT_TRUE(picture && stream);
  auto bytes = read_bytes(*picture);
  const auto tail = read_bytes(*stream);
  bytes.insert(bytes.end(), tail.begin(), tail.end());

  auto hinted = open_ff_input(memory_source(bytes, "clip.mts"));
  ASSERT_TRUE(hinted) << hinted.error();
  EXPECT_STREQ(hinted->context()->iformat->name, "mpegts");
  EXPECT_EQ(open_ff_input(memory_source(bytes, "clip.bin")).error(),
            "couldn't open the video (clip.bin): Invalid argument");
}

// Files that would make FFmpeg read another file: an HLS playlist and a concat script, each
// named like a video, pointing at a real clip. Both are refused from disk and from memory.
TEST(FfInput, PlaylistsAndConcatScriptsAreRefused) {
  const fs::path target = small_clip();
  const fs::path playlist = clip_dir() / "playlist.mp4";
  {
    std::ofstream out(playlist);
    out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n"
        << target.string() << "\n#EXT-X-ENDLIST\n";
  }
  // Beside its target with a relative name, which FFmpeg's concat demuxer takes as safe.
  const fs::path concat = target.parent_path() / "concat.mp4";
  {
    std::ofstream out(concat);
    out << "ffconcat version 1.0\nfile '" << target.filename().string() << "'\n";
  }
  const fs::path file_url = clip_dir() / "file-url.m3u8.mp4";
  {
    std::ofstream out(file_url);
    out << "#EXTM3U\n#EXTINF:1.0,\nfile:" << target.string() << "\n#EXT-X-ENDLIST\n";
  }
  for (const fs::path& path : {playlist, concat, file_url}) {
    EXPECT_FALSE(open_ff_input(path)) << path;
    EXPECT_FALSE(open_ff_input(memory_copy(path))) << path;
  }
}

}  // namespace
}  // namespace rk::media
