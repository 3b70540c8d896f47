/*
 * Checks the naming functions with tables of inputs and expected texts, covering the tables' rows,
 * the fallbacks and odd input such as empty or half-finished tags. Most cases pair a rule with its
 * nearest exception, so a changed expectation here is a change in what users read.
 */
#include "rk-media/media_names.h"

#include <gtest/gtest.h>

namespace rk::media {
namespace {

TEST(NormalizeLanguageTag, KeepsRealTagsTrimmedAndDropsPlaceholders) {
  // The placeholders appear in upper case, padded and with a further subtag, since only the
  // primary subtag decides. "-x" has an empty primary subtag, which is no placeholder, so it is
  // kept.
  const struct {
    const char* tag;
    std::optional<std::string> expected;
  } cases[] = {
      {"  fr-CA  ", "fr-CA"},
      {"en-US", "en-US"},
      {"ENG", "ENG"},
      {"UND", std::nullopt},
      {" und ", std::nullopt},
      {"und-Latn", std::nullopt},
      {"mul", std::nullopt},
      {"zxx", std::nullopt},
      {"qaa", std::nullopt},
      {"mis_x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-x", "-x"},
  };
  // The tag is streamed into the message because all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(normalize_language_tag(c.tag), c.expected) << c.tag;
}

TEST(LanguageName, NamesTwoAndThreeLetterCodesWithRegion) {
  // "zh-Hant-TW" shows that only the second subtag is displayed, script or region alike. " xx "
  // has a valid length but no row, so it comes back trimmed.
  const struct {
    const char* tag;
    const char* expected;
  } cases[] = {
      {"ENG", "English"},
      {"en-us", "English (US)"},
      {"pt_br", "Portuguese (BR)"},
      {"nb", "Norwegian"},
      {"nob", "Norwegian"},
      {"fre", "French"},
      {"zh-Hant-TW", "Chinese (HANT)"},
      {"en-", "English"},
      {" xx ", "xx"},
      {"english", "english"},
      {"tgl", "Filipino"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(language_name(c.tag), c.expected) << c.tag;
}

TEST(AudioCodecName, TableFamiliesAndFallback) {
  // The two rows with profile 60 differ only in the known flag: without it the number is ignored
  // and the name stays "DTS".
  const struct {
    const char* id;
    bool known;
    int profile;
    const char* expected;
  } cases[] = {
      {"aac", false, 0, "AAC"},         {"aac_latm", false, 0, "AAC"},
      {"ac3", false, 0, "AC-3"},        {"eac3", false, 0, "E-AC-3"},
      {"dts", true, 60, "DTS-HD MA"},   {"dts", false, 60, "DTS"},
      {"dts", true, 30, "DTS-ES"},      {"dts", true, 70, "DTS Express"},
      {"dts", true, 99, "DTS"},         {"mp3float", false, 0, "MP3"},
      {"wmalossless", false, 0, "WMA"}, {"pcm_s16le", false, 0, "PCM"},
      {"adpcm_ms", false, 0, "ADPCM"},  {"wmavoice", false, 0, "WMAVOICE"},
      {"ac4", false, 0, "AC4"},         {"g723_1", false, 0, "G723 1"},
      {"opus", false, 0, "Opus"},       {"dsd_msbf_planar", false, 0, "DSD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audio_codec_name(c.id, c.known, c.profile), c.expected) << c.id;
  }
}

TEST(SubtitleCodecName, TableAndFallback) {
  EXPECT_EQ(subtitle_codec_name("subrip"), "SubRip");
  EXPECT_EQ(subtitle_codec_name("srt"), "SubRip");
  EXPECT_EQ(subtitle_codec_name("mov_text"), "Timed Text");
  EXPECT_EQ(subtitle_codec_name("hdmv_pgs_subtitle"), "PGS");
  EXPECT_EQ(subtitle_codec_name("dvd_subtitle"), "VobSub");
  EXPECT_EQ(subtitle_codec_name("subviewer1"), "SubViewer");
  // Neither "ttml" nor "arib_caption" has a table row, so both show the generic form.
  EXPECT_EQ(subtitle_codec_name("ttml"), "TTML");
  EXPECT_EQ(subtitle_codec_name("arib_caption"), "ARIB CAPTION");
  EXPECT_EQ(generic_codec_name(""), "");
}

// The fallback name upper-cases the whole text, not only its ASCII letters.
TEST(GenericCodecName, UnicodeUpperCasing) {
  EXPECT_EQ(generic_codec_name("g723_1"), "G723 1");
  EXPECT_EQ(generic_codec_name("codec_é"), "CODEC É");
  // Here "ß" and "ŉ" each become two characters, while the single character "ǆ" becomes the single
  // "Ǆ".
  EXPECT_EQ(generic_codec_name("straße_ǆ_ŉ"), "STRASSE Ǆ ʼN");
  // The micro sign upper-cases to the Greek capital mu, which only looks like a Latin M.
  EXPECT_EQ(generic_codec_name("µ_ω"), "Μ Ω");
}

TEST(ClassifySubtitleCodec, UsableOnlyForTextKinds) {
  EXPECT_EQ(classify_subtitle_codec("subrip"), SubtitleCodecKind::Text);
  EXPECT_EQ(classify_subtitle_codec("hdmv_text_subtitle"), SubtitleCodecKind::Text);
  EXPECT_EQ(classify_subtitle_codec("sami"), SubtitleCodecKind::StyledText);
  EXPECT_EQ(classify_subtitle_codec("ass"), SubtitleCodecKind::StyledText);
  EXPECT_EQ(classify_subtitle_codec("xsub"), SubtitleCodecKind::Bitmap);
  // Teletext has a display name but no class, so the two lookups are expected to disagree here.
  EXPECT_EQ(classify_subtitle_codec("dvb_teletext"), SubtitleCodecKind::Unknown);
  EXPECT_EQ(classify_subtitle_codec(""), SubtitleCodecKind::Unknown);
  EXPECT_TRUE(is_usable_subtitle(SubtitleCodecKind::StyledText));
  EXPECT_FALSE(is_usable_subtitle(SubtitleCodecKind::Bitmap));
}

}  // namespace
}  // namespace rk::media
