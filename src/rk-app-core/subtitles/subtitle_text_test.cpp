/*
 * Checks the way from file bytes to cues: decoding by byte-order mark, splitting into blocks,
 * timestamps, line cleaning and the bounds on text, along with mojibake repair and embedded cues.
 * Many tests are tables run by a loop that names the failing case, so a new case is one more row.
 * Fixtures made from the same source are compared with the shared list kSourceCues. The hostile
 * tests feed random edits, huge lines and a set stop flag, and check results and bounds, not
 * running time.
 */
#include "rk-app-core/subtitles/subtitle_text.h"

#include <gtest/gtest.h>

#include <random>

#include "rk-app-core/subtitles/embedded_cues.h"
#include "rk-app-core/subtitles/mojibake.h"
#include "rk-app-core/subtitles/subtitle_test_support.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::cue;
using testing::read_fixture;

// The span borrows the string's storage, so the string must outlive it. The size comes from the
// view, so zero bytes inside UTF-16 samples are included.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The vector from read_fixture is a temporary that lives until the end of the full expression,
// long enough for the decoder, which returns a string of its own.
std::string fixture_text(const std::string& name) {
  return decode_subtitle_bytes(read_fixture(name));
}

// The three cues every fixture of the shared source holds.
const CueList kSourceCues = {
    cue(1000ms, 3500ms, {"It’s a café — naïve", "and <b> stays"}, 0),
    cue(3000ms, 5000ms, {"Señor Müller"}, 1),
    cue(6250ms, 8000ms, {"Größe: 10 × 20 €"}, 2),
};

// One SubRip file runs under both names that select that parser. The WebVTT file has to reach the
// same cues and the same numbering, so skipped blocks must not use up a seq.
TEST(SubtitleFiles, EveryEncodingOfTheSourceGivesItsThreeCues) {
  for (const auto& [name, format] :
       std::vector<std::pair<std::string, std::string>>{{"bom_crlf.srt", "subrip"},
                                                        {"bom_crlf.srt", "srt"},
                                                        {"utf16le.srt", "subrip"},
                                                        {"utf16be.srt", "subrip"},
                                                        {"ffmpeg.vtt", "webvtt"}}) {
    SCOPED_TRACE(name + " as " + format);
    EXPECT_EQ(parse_subtitle_text(fixture_text(name), format), kSourceCues);
  }
}

// Format names are compared exactly: "SubRip" and "WEBVTT" differ from the accepted names in case
// alone and still give nothing.
TEST(SubtitleFiles, OtherFormatNamesGiveNoCues) {
  const std::string text = fixture_text("bom_crlf.srt");
  for (const char* format : {"ass", "ssa", "sami", "microdvd", "SubRip", "WEBVTT", ""}) {
    EXPECT_TRUE(parse_subtitle_text(text, format).empty()) << format;
  }
}

TEST(SubtitleFiles, MojibakeFilesParseGarbledAndRepairLineByLine) {
  for (const char* name : {"mojibake.srt", "mojibake_twice.srt"}) {
    SCOPED_TRACE(name);
    CueList cues = parse_subtitle_text(fixture_text(name), "subrip");
    ASSERT_EQ(cues.size(), kSourceCues.size());
    // The parsed text must still be garbled at this point, otherwise the final comparison would
    // pass without any repair taking place.
    EXPECT_NE(cues, kSourceCues);
    for (SubtitleCue& c : cues) {
      // repair_mojibake gives none when it has nothing to change, as for plain ASCII, so value_or
      // keeps such a line.
      for (std::string& line : c.lines) line = repair_mojibake(line).value_or(line);
    }
    EXPECT_EQ(cues, kSourceCues);
  }
}

TEST(SubtitleFiles, WebVttBlocksHeaderNotesStylesRegionsAndCueSettings) {
  const CueList cues = parse_subtitle_text(fixture_text("blocks.vtt"), "webvtt");
  // An end that is missing becomes 0, and a cue left without text still keeps its place and its
  // number, here seq 3.
  const CueList expected = {
      cue(1000ms, 2000ms, {"We are in New York City"}, 0),
      cue(2500ms, 4000ms, {"Hello & welcome"}, 1),
      cue(7000ms, 0ms, {"no end time"}, 2),
      cue(8000ms, 9000ms, {}, 3),
      cue(10000ms, 11000ms, {"after a separator of spaces"}, 4),
  };
  EXPECT_EQ(cues, expected);
}

// Each row pins one rule of the block walk. A block whose start is unreadable is read to its blank
// line and adds no cue; as seq is the number of cues so far, the next cue still gets 0. Once a
// timing line has been found, a later "-->" in the block is ordinary text.
TEST(SubRip, BlockSeparation) {
  struct Case {
    const char* what;
    std::string text;
    CueList cues;
  };
  const std::vector<Case> cases = {
      {"CR alone ends lines",
       "1\r00:00:01,000 --> 00:00:02,000\rone\r\r2\r00:00:03,000 --> 00:00:04,000\rtwo\r",
       {cue(1s, 2s, {"one"}, 0), cue(3s, 4s, {"two"}, 1)}},
      {"three blank lines separate like one",
       "00:00:01,000 --> 00:00:02,000\none\n\n\n\n00:00:03,000 --> 00:00:04,000\ntwo",
       {cue(1s, 2s, {"one"}, 0), cue(3s, 4s, {"two"}, 1)}},
      {"a separator line holding spaces and a tab still separates",
       "1\n00:00:01,000 --> 00:00:02,000\none\n \t \n2\n00:00:03,000 --> 00:00:04,000\ntwo\n",
       {cue(1s, 2s, {"one"}, 0), cue(3s, 4s, {"two"}, 1)}},
      {"no spaces around the arrow", "00:00:01,000-->00:00:02,000\nx", {cue(1s, 2s, {"x"}, 0)}},
      {"nothing after the arrow gives end 0", "00:00:01,000 -->\nx", {cue(1s, 0ms, {"x"}, 0)}},
      {"an unreadable end gives end 0", "00:00:01,000 --> soon\nx", {cue(1s, 0ms, {"x"}, 0)}},
      {"a block with an unreadable start is skipped and takes no number",
       "1\nxx:00:01,000 --> 00:00:02,000\nlost\n\n2\n00:00:03,000 --> 00:00:04,000\nkept",
       {cue(3s, 4s, {"kept"}, 0)}},
      {"a block without a timing line is skipped",
       "just text\n\n00:00:03,000 --> 00:00:04,000\nkept",
       {cue(3s, 4s, {"kept"}, 0)}},
      {"lines before the timing line are ignored; a later arrow is text",
       "7\nid\n00:00:01,000 --> 00:00:02,000\na --> b",
       {cue(1s, 2s, {"a --> b"}, 0)}},
      {"empty lines of markup are dropped, the cue is kept",
       "00:00:01,000 --> 00:00:02,000\n<i></i>\n&nbsp;",
       {cue(1s, 2s, {}, 0)}},
      {"SubRip keeps blocks that begin with WebVTT words",
       "NOTE\n00:00:01,000 --> 00:00:02,000\nx",
       {cue(1s, 2s, {"x"}, 0)}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_srt_vtt(c.text, false), c.cues) << c.what;
}

// The skip words match as case-sensitive prefixes of a block's first line. "NOTES" begins with
// NOTE, so its whole block goes, timing line included; "note" does not match and is ignored like a
// cue identifier.
TEST(WebVtt, SkippedBlocksArePlainPrefixTests) {
  EXPECT_TRUE(parse_srt_vtt("WEBVTTX\n00:01.000 --> 00:02.000\nx", true).empty());
  EXPECT_TRUE(parse_srt_vtt("NOTES\n00:01.000 --> 00:02.000\nx", true).empty());
  EXPECT_EQ(parse_srt_vtt("note\n00:01.000 --> 00:02.000\nx", true),
            (CueList{cue(1s, 2s, {"x"}, 0)}));
}

// Clock pieces are aligned to the right, so a single piece is seconds. "0:75:90" is 75 * 60 + 90 =
// 4590 s. In "1,2.3" the last separator splits off "3" and leaves "1,2", which is no number. "1."
// has no digits after the point, so the point stays in the clock and makes it unreadable.
TEST(CueTimestamp, Forms) {
  struct Case {
    const char* text;
    std::optional<std::chrono::milliseconds> time;
  };
  const std::vector<Case> cases = {
      {"00:01:02,500", 62500ms},
      {"01:02.5", 62500ms},
      {"62.5", 62500ms},
      {"1:02:03", 3723000ms},
      {"00:00:01,2345", 1234ms},
      {"00:00:01.05", 1050ms},
      {"  00:00:01,000\t", 1000ms},
      {"0:75:90", 4590000ms},  // pieces are not range-checked
      {"+1:+2", 62000ms},
      {"1: 2 : 3", 3723000ms},
      {"00:00:01.5x", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"1::2", std::nullopt},
      {"1,2.3", std::nullopt},
      {"++1", std::nullopt},
      {"18446744073709551615", std::nullopt},  // overflows the milliseconds
      {"18446744073709551616", std::nullopt},  // overflows the number itself
      {"9223372036854775:00", std::nullopt},   // overflows the minutes
      {"9223372036854", std::nullopt},         // beyond the nanosecond clock
      {"9223372036", 9223372036000ms},         // within it
  };
  for (const Case& c : cases) {
    const auto got = parse_cue_timestamp(c.text);
    if (c.time) {
      // An empty result compares unequal to a time, so this one check also catches a timestamp
      // that was refused by mistake.
      EXPECT_EQ(got, std::chrono::nanoseconds(*c.time)) << '"' << c.text << '"';
    } else {
      EXPECT_FALSE(got) << '"' << c.text << '"';
    }
  }
}

// Entities are decoded in one pass, so "&amp;amp;" becomes "&amp;" and not "&". A '<' without a
// '>' drops the rest of the line. Within an override block the last level decides: "\p2\p0" ends
// drawing, "\p0\p3" starts it, and "\pbo5" sets none, since a letter follows the p.
TEST(CueLine, MarkupAndEntities) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<i>italic</i> and <b>bold</b>", "italic and bold"},
      {"<font color=\"#ff0000\">red</font>", "red"},
      {"<v Roger>Hi <c.loud>there</c>", "Hi there"},
      {"a < b and more", "a"},
      {"x > y", "x > y"},
      {"&lt;i&gt;", "<i>"},
      {"&amp;amp;", "&amp;"},
      {"&AMP; &amp &#38;", "&AMP; &amp &#38;"},
      {"&quot;q&quot; &apos;a&apos; &#39;b&#39;", "\"q\" 'a' 'b'"},
      {"&nbsp;padded&#160;", "padded"},
      {"a&nbsp;&nbsp;b", "a  b"},
      {"{\\an8}top", "top"},
      {"{\\pos(10,20)\\b1}moved", "moved"},
      {"{\\p1}m 0 0 l 100 0 100 100{\\p0}", ""},
      {"{\\p1}m 0 0 l 1 1{\\p0}after", "after"},
      {"{\\p2\\p0}kept", "kept"},
      {"{\\p0\\p3}m 0 0", ""},
      {"{\\p99999999999}m 0 0", "m 0 0"},  // an overflowing level ends drawing
      {"{\\p1}<i>tag</i>{\\p0}x", "x"},
      {"{\\pbo5}text", "text"},
      {"{plain braces}", "{plain braces}"},
      {"{\\b1 unterminated", ""},
      {"\t  spaced  \u3000", "spaced"},
      {"   ", ""},
      {"<i></i>", ""},
      {"日本語の<i>字幕</i>", "日本語の字幕"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_cue_line(in), out) << in;
}

TEST(SubtitleBytes, Encodings) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // Literals are split after some escapes because \x takes every hex digit that follows: "\xBF"
  // joined to "abc" would be read as one escape. Samples with zero bytes pass an explicit length,
  // as a plain literal would end at the first zero.
  const std::vector<Case> cases = {
      {"UTF-8 mark dropped",
       "\xEF\xBB\xBF"
       "abc",
       "abc"},
      {"EF alone is UTF-8",
       "\xEF"
       "ab",
       "\xEF\xBF\xBD"
       "ab"},
      {"one invalid part, one U+FFFD", "a\xE2\x82z", "a\xEF\xBF\xBDz"},
      {"a byte alone", "\xFF", "\xEF\xBF\xBD"},
      {"empty", "", ""},
      {"UTF-16LE",
       std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "a\xC3\xA9"},
      {"UTF-16BE", std::string("\xFE\xFF\0a\0\xE9", 6), "a\xC3\xA9"},
      {"UTF-16LE odd length drops the last byte",
       std::string("\xFF\xFE"
                   "a\0b",
                   5),
       "a"},
      {"UTF-16BE surrogate pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {"UTF-16BE lone high surrogate, next unit decoded alone",
       std::string("\xFE\xFF\xD8\x3D\0a", 6),
       "\xEF\xBF\xBD"
       "a"},
      {"UTF-16LE lone low surrogate", std::string("\xFF\xFE\x00\xDC", 4), "\xEF\xBF\xBD"},
      {"mark alone", "\xFF\xFE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_subtitle_bytes(bytes_of(c.bytes)), c.text) << c.what;
}

// Garbled text is UTF-8 that was read as Windows-1252: é is C3 A9, which then shows as Ã©. Each
// repair pass undoes one such layer, and text garbled four times comes back with one layer left.
// None means that nothing was changed, whether the text was right already or could not be
// repaired.
TEST(Mojibake, Repairs) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"cafÃ©", "café"},
      {"cafÃƒÂ©", "café"},      // garbled twice
      {"ItÃ¢â‚¬â„¢s", "It’s"},  // twice, through the 0x80..0x9F row
      {"cafÃƒÆ’Ã‚Â©", "café"},  // three times
      {"Ã¢â‚¬â€\u009d", "—"},   // a C1 control Windows-1252 keeps
      {"nÃ£o", "não"},
      {"não", std::nullopt},  // ã alone spells no UTF-8
      {"plain ascii", std::nullopt},
      {"", std::nullopt},
      {"日本語", std::nullopt},                    // no lead-byte reading
      {"Ã\u0080", std::nullopt},                   // U+0080 has no Windows-1252 byte
      {"Ã", std::nullopt},                         // C3 alone is no UTF-8
      {"Ã‚Â\u0081", std::nullopt},                 // decodes to a C1 control: rejected
      {"Â…", std::nullopt},                        // C2 85 is U+0085, a control
      {"cafÃƒÆ’Ã†â€™Ãƒâ€šÃ‚Â©", "cafÃ©"},          // four times: three passes at most
      {"Ã© and Ã¼ and café", "é and ü and café"},  // one run each, already right text kept
  };
  for (const Case& c : cases) EXPECT_EQ(repair_mojibake(c.in), c.out) << c.in;
}

TEST(Mojibake, Cp1252Bytes) {
  // In Windows-1252 the euro sign is 0x80 and Ÿ is 0x9F, while 0x8D has no character assigned and
  // passes through as itself.
  EXPECT_EQ(cp1252_bytes("a\u00E9\u20AC\u0178\u008D"),
            (std::vector<unsigned char>{'a', 0xE9, 0x80, 0x9F, 0x8D}));
  // U+0080 and U+009F are refused because bytes 0x80 and 0x9F already stand for the euro sign and
  // Ÿ; U+0100 has no byte at all.
  EXPECT_FALSE(cp1252_bytes("a\u0080"));
  EXPECT_FALSE(cp1252_bytes("\u0100"));
  EXPECT_FALSE(cp1252_bytes("\u009F"));
  // Empty text gives an empty vector, which is a result and differs from the none of a failed
  // conversion.
  EXPECT_EQ(cp1252_bytes(""), std::vector<unsigned char>{});
}

// Damaged and hostile text: the parser finishes with some cues or none, never crashes.
TEST(SubtitleHostile, GarbageAndMutatedFiles) {
  // The seed is fixed, so each run makes the same edits and a failure can be repeated.
  std::mt19937 random(1234);
  const std::vector<std::uint8_t> source = read_fixture("bom_crlf.srt");
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes = source;
    const int edits = 1 + random() % 12;
    // An erase can leave no bytes, and the next modulo by bytes.size() would then divide by zero,
    // hence the empty test in the loop condition.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0:
          bytes[at] = static_cast<std::uint8_t>(random());
          break;
        case 1:
          bytes.erase(bytes.begin() + at);
          break;
        default:
          bytes.insert(bytes.begin() + at, static_cast<std::uint8_t>(random()));
          break;
      }
    }
    const std::string text = decode_subtitle_bytes(bytes);
    for (bool vtt : {false, true}) {
      for (const SubtitleCue& c : parse_srt_vtt(text, vtt)) {
        for (const std::string& line : c.lines) {
          // add_cue_line skips lines that are empty after cleaning, so a kept line has text
          // whatever the input was.
          EXPECT_FALSE(line.empty());
          (void)repair_mojibake(line);
        }
      }
    }
  }
  // 65,536 random bytes, with no expectation on the cues: the parse just has to return.
  std::vector<std::uint8_t> noise(1 << 16);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  (void)parse_srt_vtt(decode_subtitle_bytes(noise), false);
}

TEST(SubtitleHostile, HugeAndDeeplyBrokenTimingLines) {
  // A timing line of a million colons, one of a million digits, a million arrows, and a text
  // line of unclosed tags and override blocks.
  const std::string colons = std::string(1'000'000, ':') + " --> 00:00:02,000\nx";
  // A clock has at most three pieces, so the parse gives up at the fourth instead of walking all
  // the colons.
  EXPECT_TRUE(parse_srt_vtt(colons, false).empty());
  const std::string digits = std::string(1'000'000, '9') + " --> 1\nx";
  // The number overflows 64 bits, which makes the start unreadable and drops the block.
  EXPECT_TRUE(parse_srt_vtt(digits, false).empty());
  std::string arrows = "00:00:01,000 ";
  for (int i = 0; i < 300'000; ++i) arrows += "--> ";
  // The start is cut at the first arrow. The first word after it is another "-->", which is no
  // timestamp, so the end becomes 0.
  EXPECT_EQ(parse_srt_vtt(arrows + "\nx", false), (CueList{cue(1s, 0ms, {"x"}, 0)}));
  std::string tags = "00:00:01,000 --> 00:00:02,000\n";
  for (int i = 0; i < 200'000; ++i) tags += "{\\p1<&amp";
  // The first '{' finds no '}' in the line, so everything after it is dropped in one step, and the
  // cue stays without lines.
  EXPECT_EQ(parse_srt_vtt(tags, false), (CueList{cue(1s, 2s, {}, 0)}));
}

TEST(SubtitleHostile, ManyCuesInOneFileGiveTheFirstOfATrack) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) {
    // Starts repeat every 60 cues, so times are not in order; the parser keeps source order and
    // neither sorts nor merges.
    text += std::to_string(i + 1) + "\n00:00:" + std::to_string(i % 60) + ",000 --> 00:00:59,999\n";
    text += "line " + std::to_string(i) + "\n\n";
  }
  const CueList cues = parse_srt_vtt(text, false);
  ASSERT_EQ(cues.size(), kMaxTrackCues);
  EXPECT_EQ(cues.back().seq, kMaxTrackCues - 1);
  // Each block is readable, so cue i holds "line i", and this text fixes the limit at 50,000 cues.
  EXPECT_EQ(cues.back().lines, std::vector<std::string>{"line 49999"});
}

// Counts bytes, not characters, to match the unit of kMaxCueTextBytes.
std::size_t text_bytes(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.size();
  return n;
}

// What a cue keeps of a file, from SubRip and from an embedded stream alike.
TEST(SubtitleHostile, ACueKeepsAtMostItsBoundOfText) {
  const std::string words = [] {
    std::string w;
    while (w.size() < 5'000'000) w += "lorem ipsum dolor ";
    return w;
  }();
  // "é" is two bytes: after one ASCII byte, the bound falls inside one of them.
  const std::string accents = "x" + [] {
    std::string w;
    for (int i = 0; i < 2'000; ++i) w += "é";
    return w;
  }();
  std::string many_lines;
  for (int i = 0; i < 40; ++i) many_lines += "line " + std::to_string(i) + "\n";
  // Four lines of 700 bytes against a bound of 1,024: the first fits whole, the second is cut to
  // 1,024 - 700 = 324, and the other two are dropped.
  std::string long_lines;
  for (int i = 0; i < 4; ++i) long_lines += std::string(700, char('a' + i)) + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // In the accent case each "é" starts at an odd offset, so byte 1,023 begins one that the bound
  // would split. The cut moves back to 1,023 and keeps "x" and 511 accents.
  const std::vector<Case> cases = {
      {"a 5 MB line is cut at the bound", words, {words.substr(0, kMaxCueTextBytes)}},
      {"a cut never splits a character", accents, {accents.substr(0, kMaxCueTextBytes - 1)}},
      {"lines past the 16th are dropped", many_lines,
       [] {
         std::vector<std::string> l;
         for (std::size_t i = 0; i < kMaxCueLines; ++i) l.push_back("line " + std::to_string(i));
         return l;
       }()},
      {"the line reaching the bound is cut, later ones dropped",
       long_lines,
       {std::string(700, 'a'), std::string(kMaxCueTextBytes - 700, 'b')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CueList parsed = parse_srt_vtt("00:00:01,000 --> 00:00:02,000\n" + c.text, false);
    // Fatal on a wrong count, because parsed[0] is read straight after.
    ASSERT_EQ(parsed.size(), 1u);
    ASSERT_LE(text_bytes(parsed[0].lines), kMaxCueTextBytes);
    EXPECT_EQ(parsed[0].lines, c.lines);
    // The same text as an embedded cue must give the same lines, so both sources keep to one
    // bound.
    std::vector<rk::media::TextCue> embedded(1);
    embedded[0].text = c.text;
    const CueList normalised = normalise_cue_text(std::move(embedded), 0);
    ASSERT_LE(text_bytes(normalised[0].lines), kMaxCueTextBytes);
    EXPECT_EQ(normalised[0].lines, c.lines);
  }
  // The cues after an overlong one are read as usual.
  const CueList two = parse_srt_vtt(
      "00:00:01,000 --> 00:00:02,000\n" + words + "\n\n00:00:03,000 --> 00:00:04,000\nnext", false);
  ASSERT_EQ(two.size(), 2u);
  // A full cue stops taking lines, but the walk still reads on to the blank line, so the next
  // block starts in the right place and gets seq 1.
  EXPECT_EQ(two[1], cue(3s, 4s, {"next"}, 1));
}

// The walk over a file looks at the stop flag line by line: set, it reads nothing further.
TEST(SubtitleHostile, AStoppedParseReadsNoFurther) {
  std::string text;
  for (int i = 0; i < 1'000; ++i) text += "00:00:01,000 --> 00:00:02,000\nline\n\n";
  std::atomic<bool> stop{false};
  // A flag that is present but not set changes nothing; this run also shows that the text does
  // hold 1,000 cues.
  EXPECT_EQ(parse_subtitle_text(text, "subrip", &stop).size(), 1'000u);
  stop = true;
  // The flag is tested before each line, the first included, so a parse that starts with it set
  // returns no cues.
  EXPECT_TRUE(parse_subtitle_text(text, "subrip", &stop).empty());
  EXPECT_TRUE(parse_subtitle_text("WEBVTT\n\n" + text, "webvtt", &stop).empty());
}

}  // namespace
}  // namespace rk::app
