/*
 * Probes generated clips and compares the catalogues with hand-written ones. The main clip is
 * built from a test picture, two tones, a SubRip file and a PGS stream assembled byte by byte, and
 * the fixed order of its streams gives the track ids the tests expect. The same clip goes through
 * the FFmpeg probe from disk and from memory and through the reader probe, so the differences
 * between the results come from the probes and not from the input.
 */
#include "rk-media/media_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "rk-media/media_names.h"
#include "rk-media/video_clip_fixtures.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;

// A PGS (Blu-ray picture subtitle) stream of one 8 x 2 picture shown from 1 s to 2 s: ffmpeg has
// no PGS encoder, so the segments are written here and stream-copied into the container.
fs::path pgs_stream() {
  const fs::path path = clip_dir() / "picture.sup";
  // An existing file is reused as it is, so a change to the bytes below has no effect until the
  // old file is gone.
  if (fs::exists(path)) return path;
  std::vector<std::uint8_t> out;
  // Appends the low bytes of a number, highest first: be(90'000, 4) writes 00 01 5F 90.
  const auto be = [&](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Writes one segment: the letters PG, two four-byte times of which the second is always 0, the
  // type, a two-byte payload size and the payload. The size is taken from the data, so a payload
  // can change without a second edit.
  const auto segment = [&](std::uint8_t type, const std::vector<std::uint8_t>& data,
                           std::uint32_t pts) {
    out.push_back('P');
    out.push_back('G');
    be(pts, 4);
    be(0, 4);
    out.push_back(type);
    be(data.size(), 2);
    out.insert(out.end(), data.begin(), data.end());
  };
  const std::vector<std::uint8_t> pcs = {0x07, 0x80, 0x04, 0x38, 0x10, 0, 0,   0x80, 0,  0,
                                         1,    0,    0,    0,    0,    0, 100, 0,    100};
  const std::vector<std::uint8_t> wds = {1, 0, 0, 100, 0, 100, 0, 8, 0, 2};
  const std::vector<std::uint8_t> pds = {0, 0, 1, 235, 128, 128, 255};
  std::vector<std::uint8_t> rle;
  // Each row is eight pixels of value 1 followed by two zero bytes that end the line, so the two
  // rows take 20 bytes.
  for (int row = 0; row < 2; ++row) {
    rle.insert(rle.end(), 8, 1);
    rle.push_back(0);
    rle.push_back(0);
  }
  // The computed byte counts the 20 bytes of rows and the four size bytes after it, 24 in all. It
  // is a single byte, so the rows may not grow beyond 251 bytes without using the byte before it.
  std::vector<std::uint8_t> ods = {0, 0, 0, 0xC0, 0, 0, static_cast<std::uint8_t>(rle.size() + 4),
                                   0, 8, 0, 2};
  ods.insert(ods.end(), rle.begin(), rle.end());
  // Times run at 90,000 ticks a second, so this group belongs to 1 s and the next to 2 s. The
  // segments of a group share one time.
  segment(0x16, pcs, 90'000);
  segment(0x17, wds, 90'000);
  segment(0x14, pds, 90'000);
  segment(0x15, ods, 90'000);
  segment(0x80, {}, 90'000);
  const std::vector<std::uint8_t> clear = {0x07, 0x80, 0x04, 0x38, 0x10, 0, 1, 0, 0, 0, 0};
  // The second group carries no picture data, which is what ends the display at 2 s.
  segment(0x16, clear, 180'000);
  segment(0x17, wds, 180'000);
  segment(0x80, {}, 180'000);
  write_bytes(path, out);
  return path;
}

fs::path subrip_file() {
  const fs::path path = clip_dir() / "forced.srt";
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // ffmpeg is given the path.
  std::ofstream(path) << "1\n00:00:00,500 --> 00:00:01,500\nHello, world\n\n";
  return path;
}

// English AAC stereo marked default, French AC-3 5.1, a forced English SubRip and a PGS track.
fs::path catalogue_mkv() {
  // The -map options fix the order: video 0, audio 1 and 2, SubRip 3 and PGS 4. The padded French
  // title and the "und" language are there to be trimmed and dropped by the probe.
  auto clip =
      make_clip("catalogue.mkv",
                test_picture(320, 240, 25, 2) + " " + test_tone(2) + " " + test_tone(2, 220) +
                    " -i '" + subrip_file().string() + "' -i '" + pgs_stream().string() +
                    "' -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s " + kQuickH264 +
                    " -c:a:0 aac -ac:a:0 2 -c:a:1 ac3 -ac:a:1 6 -c:s:0 srt -c:s:1 copy "
                    "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre "
                    "-metadata:s:a:1 title='  Version française ' -metadata:s:s:0 language=eng "
                    "-metadata:s:s:1 language=und -disposition:a:0 default -disposition:a:1 0 "
                    "-disposition:s:0 forced -disposition:s:1 0");
  // An ASSERT cannot be used in a function that returns a value, so a failed clip is recorded here
  // and an empty path goes on to the test.
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

TEST(MediaProbe, FfmpegCatalogueOfAnMkv) {
  const auto tracks = probe_media_ff(catalogue_mkv(), 41);
  ASSERT_TRUE(tracks) << tracks.error();
  EXPECT_EQ(tracks->probe_id, 41u);
  EXPECT_EQ(tracks->origin, kOriginFfmpeg);

  TrackInfo english;
  english.codec_id = "aac";
  english.codec = "AAC";
  english.language = "eng";
  english.audio = AudioDetails{"stereo", 48'000, 2};
  // The first audio track has index 1 because the video stream takes 0.
  english.id = {41, 1};
  english.kind = TrackKind::Audible;
  english.is_default = true;
  TrackInfo french;
  french.codec_id = "ac3";
  french.codec = "AC-3";
  french.language = "fre";
  french.title = "Version française";
  french.audio = AudioDetails{"5.1(side)", 48'000, 6};
  french.id = {41, 2};
  french.kind = TrackKind::Audible;
  TrackInfo subrip;
  subrip.codec_id = "subrip";
  subrip.codec = "SubRip";
  subrip.language = "eng";
  subrip.id = {41, 3};
  subrip.kind = TrackKind::Legible;
  subrip.forced = true;
  subrip.subtitle_class = SubtitleCodecKind::Text;
  // The language is left unset on purpose: the clip says "und", which the probe turns into no
  // language.
  TrackInfo pgs;
  pgs.codec_id = "hdmv_pgs_subtitle";
  pgs.codec = "PGS";
  pgs.id = {41, 4};
  pgs.kind = TrackKind::Legible;
  pgs.subtitle_class = SubtitleCodecKind::Bitmap;

  // Whole tracks are compared, so a flag or title that the probe sets without need fails the test
  // as well.
  EXPECT_EQ(tracks->audio.tracks, (std::vector<TrackInfo>{english, french}));
  EXPECT_EQ(tracks->subtitles.tracks, (std::vector<TrackInfo>{subrip, pgs}));
  EXPECT_EQ(tracks->audio.status, TrackListStatus::Complete);
  EXPECT_EQ(tracks->audio.declared_count, 2);
  EXPECT_EQ(tracks->subtitles.status, TrackListStatus::Complete);
  EXPECT_EQ(tracks->subtitles.declared_count, 2);
  std::vector<std::string> sources;
  // The expected list is in rising index order, so the test also relies on the order in which the
  // sources are iterated.
  for (const auto& [index, source] : tracks->sources) {
    sources.push_back(std::to_string(index) + "=" + metadata_source_debug(source));
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"1=FfStream(1)", "2=FfStream(2)", "3=FfStream(3)",
                                               "4=FfStream(4)"}));
  // The catalogue keeps the container's own code, "fre"; the readable name is made from it
  // separately.
  EXPECT_EQ(language_name(*french.language), "French");
}

TEST(MediaProbe, MemorySourceGivesThePathsCatalogue) {
  const auto from_path = probe_media_ff(catalogue_mkv(), 3);
  // Both probes use the id 3 because it is part of the catalogue and of each track id; different
  // ids would make equal content compare unequal.
  const auto from_memory = probe_media_ff(memory_copy(catalogue_mkv()), 3);
  ASSERT_TRUE(from_path && from_memory);
  EXPECT_EQ(*from_path, *from_memory);
}

TEST(MediaProbe, ReaderCatalogueIsPlainerAndCarriesVideoInfo) {
  const auto probed = probe_media_reader(catalogue_mkv(), 9);
  ASSERT_TRUE(probed) << probed.error().text();
  const auto& [tracks, info] = *probed;
  EXPECT_EQ(tracks.origin, kOriginReader);
  EXPECT_EQ(info.codec, "H.264");
  EXPECT_EQ(info.width, 320u);
  ASSERT_EQ(tracks.audio.tracks.size(), 2u);
  EXPECT_EQ(tracks.audio.status, TrackListStatus::Complete);
  EXPECT_EQ(tracks.audio.declared_count, 2);
  const TrackInfo& english = tracks.audio.tracks[0];
  EXPECT_FALSE(english.is_default);  // a platform reader knows no flags
  // The layout is missing although the clip is stereo; the sample rate and channel count are still
  // there.
  EXPECT_EQ(english.audio, (AudioDetails{std::nullopt, 48'000, 2}));
  EXPECT_EQ(english.language, "eng");
  // Both subtitle tracks lie within the walk, yet the list stays partial, in contrast to the audio
  // list.
  EXPECT_EQ(tracks.subtitles.status, TrackListStatus::Partial);
  EXPECT_EQ(tracks.subtitles.declared_count, std::nullopt);
  // The SubRip track is marked forced in the clip, so this shows the flag being left out and not
  // merely absent.
  EXPECT_FALSE(tracks.subtitles.tracks[0].forced);
  EXPECT_EQ(metadata_source_debug(tracks.sources.at(3)), "ReaderStream(3)");
}

TEST(MediaProbe, VideoOnlyFile) {
  const auto ff = probe_media_ff(no_audio_mkv(), 1);
  ASSERT_TRUE(ff);
  EXPECT_TRUE(ff->audio.tracks.empty());
  // For the FFmpeg probe no audio is a definite answer, complete with a count of 0, and the same
  // holds for subtitles.
  EXPECT_EQ(ff->audio.status, TrackListStatus::Complete);
  EXPECT_EQ(ff->audio.declared_count, 0);
  EXPECT_EQ(ff->subtitles.status, TrackListStatus::Complete);
  EXPECT_EQ(ff->subtitles.declared_count, 0);
  const auto reader = probe_media_reader_from_path(no_audio_mkv(), 1);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->first.audio.status, TrackListStatus::Complete);
  EXPECT_EQ(reader->first.audio.declared_count, 0);
  // With the same file the reader probe can only say that it found no subtitles.
  EXPECT_EQ(reader->first.subtitles.status, TrackListStatus::NoneFound);
}

TEST(MediaProbe, FailuresAreTheOpenersTexts) {
  // The message names the file although the bytes come from memory, so the memory copy has to
  // carry the name along.
  EXPECT_EQ(probe_media_ff(memory_copy(garbage_mp4()), 1).error(),
            "couldn't open the video (garbage-video.mp4): Invalid data found when processing "
            "input");
  // The same damaged clip gives other words here, because this probe returns the video reader's
  // DecodeError and not the input opener's text.
  EXPECT_EQ(probe_media_reader(garbage_mp4(), 1).error().text(),
            "corrupt image: this video container is not supported by FFmpeg");
}

}  // namespace
}  // namespace rk::media
