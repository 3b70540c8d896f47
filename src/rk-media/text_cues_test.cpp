/*
 * Tests the text and time rules on hand-made values, then the reader on a Matroska clip with a
 * SubRip and an ASS track. Subtitle builds FFmpeg's structure without a decoder, which lets
 * subtitle_to_cues be tried alone. subtitled_mkv makes the clip and all_cues drains a reader over
 * it, so whole cue lists can be compared at once.
 */
#include "rk-media/text_cues.h"

#include <gtest/gtest.h>

#include <fstream>

#include "rk-media/audio_clip_fixtures.h"
#include "rk-media/ffmpeg.h"
#include "rk-media/video_clip_fixtures.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;
using std::chrono::milliseconds;

TEST(AssDialogueText, FieldsAndEscapes) {
  // The eighth comma ends the fields; the ninth belongs to the text and stays.
  EXPECT_EQ(ass_dialogue_text("0,0,Default,,0,0,0,,Hello, world"), "Hello, world");
  // All 8 fields with nothing behind them give an empty text, while the next line has too few
  // commas and comes back whole.
  EXPECT_EQ(ass_dialogue_text("0,0,Default,,0,0,0,,"), "");
  EXPECT_EQ(ass_dialogue_text("few,fields"), "few,fields");
  EXPECT_EQ(ass_dialogue_text("0,0,D,,0,0,0,,a\\Nb"), "a\nb");
  EXPECT_EQ(ass_dialogue_text("0,0,D,,0,0,0,,a\\nb\\hc"), "a\nb\u00A0c");
  // Covers two cases at once: an escape that is not translated, and a lone backslash at the end.
  EXPECT_EQ(ass_dialogue_text("0,0,D,,0,0,0,,\\t stays\\"), "\\t stays\\");
  EXPECT_EQ(ass_dialogue_text("0,0,D,,0,0,0,,a\\\\Nb"), "a\\\\Nb");  // an escaped backslash
  EXPECT_EQ(ass_dialogue_text("0,0,D,,0,0,0,,{\\i1}tag{\\i0}"), "{\\i1}tag{\\i0}");
  // The file form has start and end times but no read order, hence 9 fields once the prefix and
  // its space are gone.
  EXPECT_EQ(ass_dialogue_text("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there"),
            "Hi, there");
}

TEST(TimeBaseDuration, ZeroForWhatIsNoTime) {
  EXPECT_EQ(time_base_duration(1'500, 1, 1'000), milliseconds(1'500));
  EXPECT_EQ(time_base_duration(0, 1, 1'000), milliseconds(0));
  EXPECT_EQ(time_base_duration(-5, 1, 1'000), milliseconds(0));
  EXPECT_EQ(time_base_duration(5, 1, 0), milliseconds(0));
  // A negative numerator makes -0.005 s, which is refused after the division rather than by the
  // checks on the count and denominator.
  EXPECT_EQ(time_base_duration(5, -1, 1'000), milliseconds(0));
}

// One subtitle of rectangles made by hand, as a decoder would hand it over.
struct Subtitle {
  AVSubtitle subtitle{};
  std::vector<AVSubtitleRect> rects;
  // AVSubtitle wants an array of pointers to rectangles, so this vector supplies it. The vectors
  // own everything here, so avsubtitle_free must not be called on the result.
  std::vector<AVSubtitleRect*> pointers;
  std::vector<std::string> texts;

  // Stores the text but sets no pointer yet: a later add may reallocate both vectors, and a short
  // string's characters can move with its string object.
  void add(AVSubtitleType type, std::string text) {
    texts.push_back(std::move(text));
    AVSubtitleRect rect{};
    rect.type = type;
    rects.push_back(rect);
  }
  const AVSubtitle& build() {
    // Clearing makes build() repeatable, which the time test relies on. The returned reference
    // points into this object and holds until the next add.
    pointers.clear();
    for (std::size_t i = 0; i < rects.size(); ++i) {
      char* text = texts[i].data();
      if (rects[i].type == SUBTITLE_TEXT) rects[i].text = text;
      if (rects[i].type == SUBTITLE_ASS) rects[i].ass = text;
      pointers.push_back(&rects[i]);
    }
    subtitle.rects = pointers.data();
    subtitle.num_rects = static_cast<unsigned>(pointers.size());
    return subtitle;
  }
};

TEST(SubtitleToCues, TimesFromThePacket) {
  Subtitle s;
  s.add(SUBTITLE_TEXT, "Plain");
  s.add(SUBTITLE_ASS, "0,0,Default,,0,0,0,,Styled");
  s.add(SUBTITLE_TEXT, "   ");
  s.add(SUBTITLE_BITMAP, "");
  // One tick of the 1/1000 time base is a millisecond: 2000 + 100 starts the cues and 2000 + 500
  // ends them. The blank text and the bitmap give none, so four rectangles yield two cues.
  s.subtitle.start_display_time = 100;
  s.subtitle.end_display_time = 0;
  AVPacket packet{};
  packet.pts = 2'000;
  packet.dts = AV_NOPTS_VALUE;
  packet.duration = 500;
  const auto cues = subtitle_to_cues(s.build(), packet, 1, 1'000);
  // The end is measured from the packet's time, not from the start.
  EXPECT_EQ(cues, (std::vector<TextCue>{{"Plain", milliseconds(2'100), milliseconds(2'500)},
                                        {"Styled", milliseconds(2'100), milliseconds(2'500)}}));

  // With neither a display end nor a duration, the end falls back to the start.
  packet.duration = 0;
  EXPECT_EQ(subtitle_to_cues(s.build(), packet, 1, 1'000)[0].end, milliseconds(2'100));
  // dts is unset as well, so the packet's time counts as 0 and the display offset of 100 remains.
  packet.pts = AV_NOPTS_VALUE;
  EXPECT_EQ(subtitle_to_cues(s.build(), packet, 1, 1'000)[0].start, milliseconds(100));
  // A display end takes precedence over the duration: 0 + 900 ms.
  s.subtitle.end_display_time = 900;
  EXPECT_EQ(subtitle_to_cues(s.build(), packet, 1, 1'000)[0].end, milliseconds(900));
}

fs::path subtitled_mkv() {
  const fs::path srt = clip_dir() / "cues.srt";
  // The first cue has two lines to test line breaks, the second has markup to show what the
  // decoder makes of it.
  std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,250\nFirst line\nsecond line\n\n"
                        "2\n00:00:02,000 --> 00:00:03,000\n<i>Second</i> cue\n\n";
  const fs::path ass = clip_dir() / "cues.ass";
  std::ofstream(ass)
      << "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
         "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
         "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
         "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
         "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,"
         "0,0,1,2,0,2,10,10,10,1\n\n[Events]\n"
         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
         "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hello, {\\i1}world{\\i0}\\Nagain\n";
  // The order of the maps fixes the indices the tests use: 0 is the picture, 1 SubRip, 2 ASS.
  return required(make_clip("subtitled.mkv", test_picture(160, 120, 25, 3) + " -i '" +
                                                 srt.string() + "' -i '" + ass.string() +
                                                 "' -map 0 -map 1 -map 2 " + kQuickH264 +
                                                 " -c:s:0 srt -c:s:1 ass"));
}

std::vector<TextCue> all_cues(const MediaSource& source, std::uint64_t stream) {
  auto reader = EmbeddedCueReader::open(source, stream, std::make_shared<std::atomic<bool>>(false));
  // ASSERT_TRUE needs a void function, so a failed open is recorded here and an empty list
  // returned below.
  EXPECT_TRUE(reader) << (reader ? "" : reader.error());
  std::vector<TextCue> cues;
  if (!reader) return cues;
  for (;;) {
    auto batch = reader->next();
    EXPECT_TRUE(batch);
    // Leaves on a failed read as well as at the end; the expectation above tells them apart.
    if (!batch || !*batch) return cues;
    cues.insert(cues.end(), (*batch)->begin(), (*batch)->end());
  }
}

TEST(EmbeddedCueReader, CueTablesOfSubRipAndAss) {
  // FFmpeg's SubRip decoder turns the italic tags into ASS overrides, which stay in the text, and
  // its line break comes back as a newline.
  EXPECT_EQ(
      all_cues(subtitled_mkv(), 1),
      (std::vector<TextCue>{{"First line\nsecond line", milliseconds(500), milliseconds(1'250)},
                            {"{\\i1}Second{\\i0} cue", milliseconds(2'000), milliseconds(3'000)}}));
  EXPECT_EQ(all_cues(subtitled_mkv(), 2),
            (std::vector<TextCue>{
                {"Hello, {\\i1}world{\\i0}\nagain", milliseconds(1'000), milliseconds(2'500)}}));
  EXPECT_EQ(all_cues(memory_copy(subtitled_mkv()), 1), all_cues(subtitled_mkv(), 1));
}

TEST(EmbeddedCueReader, RefusalsAndStop) {
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  // Stream 0 exists but is the picture, and 7 is past the end; both get the same wording.
  EXPECT_EQ(EmbeddedCueReader::open(subtitled_mkv(), 0, stop).error(), "no subtitle stream 0");
  EXPECT_EQ(EmbeddedCueReader::open(subtitled_mkv(), 7, stop).error(), "no subtitle stream 7");
  auto reader = EmbeddedCueReader::open(subtitled_mkv(), 1, stop);
  ASSERT_TRUE(reader);
  *stop = true;
  // The flag was clear at opening and is set before the first read, so next() fails without
  // reading a packet.
  const auto batch = reader->next();
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), "FFmpeg: Immediate exit requested (0xABB6A7BB)");
}

}  // namespace
}  // namespace rk::media
