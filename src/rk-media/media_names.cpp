/*
 * Maps language tags and FFmpeg codec names to display text through constant tables of
 * space-separated ids. Language lookups split the tag into subtags and lower-case the first one
 * before searching; codec lookups compare the id exactly as given. A codec that no table or family
 * rule knows falls through to generic_codec_name, so a codec always gets some text derived from
 * its id. Classification of subtitles uses its own word lists, separate from the display names.
 */
#include "rk-media/media_names.h"

#include <fmt/format.h>

#include <array>

#include "rk-platform/utf8_text.h"
#include "rk-source/unicode_text.h"

namespace rk::media {

namespace {

using rk::platform::ascii_lower;
using rk::platform::trim_white_space;

// One row of the language table. The codes must be lower case, because language_name lower-cases
// the tag's code before comparing, and separated by single spaces, as in_word_list expects.
struct Language {
  std::string_view name;
  std::string_view codes;  // space-separated
};

// Searched from the top, so a code listed in two rows would give the first one's name. The size is
// part of the type: a 61st row does not compile until the 60 is raised, and a removed row leaves
// an empty entry at the end.
constexpr std::array<Language, 60> kLanguages = {{
    {"English", "en eng"},        {"French", "fr fra fre"},
    {"Spanish", "es spa"},        {"German", "de deu ger"},
    {"Italian", "it ita"},        {"Portuguese", "pt por"},
    {"Dutch", "nl nld dut"},      {"Russian", "ru rus"},
    {"Japanese", "ja jpn"},       {"Chinese", "zh zho chi"},
    {"Korean", "ko kor"},         {"Arabic", "ar ara"},
    {"Hindi", "hi hin"},          {"Bengali", "bn ben"},
    {"Punjabi", "pa pan"},        {"Tamil", "ta tam"},
    {"Telugu", "te tel"},         {"Thai", "th tha"},
    {"Vietnamese", "vi vie"},     {"Indonesian", "id ind"},
    {"Malay", "ms msa may"},      {"Turkish", "tr tur"},
    {"Polish", "pl pol"},         {"Ukrainian", "uk ukr"},
    {"Czech", "cs ces cze"},      {"Slovak", "sk slk slo"},
    {"Hungarian", "hu hun"},      {"Romanian", "ro ron rum"},
    {"Bulgarian", "bg bul"},      {"Greek", "el ell gre"},
    {"Hebrew", "he heb"},         {"Persian", "fa fas per"},
    {"Swedish", "sv swe"},        {"Norwegian", "no nb nor nob"},
    {"Danish", "da dan"},         {"Finnish", "fi fin"},
    {"Icelandic", "is isl ice"},  {"Estonian", "et est"},
    {"Latvian", "lv lav"},        {"Lithuanian", "lt lit"},
    {"Slovenian", "sl slv"},      {"Croatian", "hr hrv"},
    {"Serbian", "sr srp"},        {"Bosnian", "bs bos"},
    {"Macedonian", "mk mkd mac"}, {"Albanian", "sq sqi alb"},
    {"Catalan", "ca cat"},        {"Basque", "eu eus baq"},
    {"Galician", "gl glg"},       {"Welsh", "cy cym wel"},
    {"Irish", "ga gle"},          {"Swahili", "sw swa"},
    {"Afrikaans", "af afr"},      {"Urdu", "ur urd"},
    {"Malayalam", "ml mal"},      {"Kannada", "kn kan"},
    {"Marathi", "mr mar"},        {"Gujarati", "gu guj"},
    {"Filipino", "tl fil tgl"},   {"Latin", "la lat"},
}};

// Compares whole words, not substrings: for "en eng" and "eng" it rejects "en", drops three
// characters and then matches "eng". An empty word matches nothing as long as the list has single
// spaces between its words.
bool in_word_list(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    const auto space = words.find(' ');
    // For the last word space is npos, and substr then takes all that is left.
    if (words.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    words.remove_prefix(space + 1);
  }
  return false;
}

struct Name {
  std::string_view ids;  // space-separated
  std::string_view display;
};

// The ids are matched case-sensitively and whole, so "wmavoice" does not fall under the WMA row
// and gets the generic name "WMAVOICE".
constexpr std::array<Name, 17> kAudioNames = {{
    {"aac aac_latm", "AAC"},
    {"ac3", "AC-3"},
    {"eac3", "E-AC-3"},
    {"mlp", "MLP"},
    {"truehd", "TrueHD"},
    {"mp1 mp1float", "MP1"},
    {"mp2 mp2float", "MP2"},
    {"mp3 mp3float", "MP3"},
    {"flac", "FLAC"},
    {"alac", "ALAC"},
    {"opus", "Opus"},
    {"vorbis", "Vorbis"},
    {"wmav1 wmav2 wmapro wmalossless", "WMA"},
    {"speex", "Speex"},
    {"amr_nb amr_wb", "AMR"},
    {"atrac3 atrac3p atrac9", "ATRAC"},
    {"dsd_lsbf dsd_msbf dsd_lsbf_planar dsd_msbf_planar", "DSD"},
}};

// A row here gives a codec only its name. Whether its subtitles count as text or bitmap is decided
// by the lists in classify_subtitle_codec, so a new codec usually needs an entry in both places.
constexpr std::array<Name, 23> kSubtitleNames = {{
    {"subrip srt", "SubRip"},
    {"ass", "ASS"},
    {"ssa", "SSA"},
    {"webvtt", "WebVTT"},
    {"mov_text", "Timed Text"},
    {"text", "Text"},
    {"hdmv_pgs_subtitle", "PGS"},
    {"hdmv_text_subtitle", "HDMV Text"},
    {"dvd_subtitle", "VobSub"},
    {"dvb_subtitle", "DVB Subtitle"},
    {"dvb_teletext", "Teletext"},
    {"eia_608", "EIA-608"},
    {"cea_708", "CEA-708"},
    {"microdvd", "MicroDVD"},
    {"mpl2", "MPL2"},
    {"sami", "SAMI"},
    {"subviewer subviewer1", "SubViewer"},
    {"realtext", "RealText"},
    {"jacosub", "JACOsub"},
    {"stl", "Spruce STL"},
    {"pjs", "PJS"},
    {"vplayer", "VPlayer"},
    {"xsub", "XSUB"},
}};

// Linear search that returns the first matching row's name. The returned view points into a
// constant table of static lifetime, so it stays valid after the call.
template <std::size_t N>
std::optional<std::string_view> look_up(const std::array<Name, N>& table, std::string_view id) {
  for (const auto& row : table) {
    if (in_word_list(row.ids, id)) return row.display;
  }
  return std::nullopt;
}

// The primary subtag (before the first '-' or '_') and the second (up to the next separator).
std::pair<std::string_view, std::string_view> subtags(std::string_view tag) {
  // "zh-Hant-TW" splits at index 2 into "zh" and "Hant"; "TW" is dropped. A leading separator
  // gives an empty primary subtag. Both results are views into the tag and must not outlive it.
  const auto first = tag.find_first_of("-_");
  if (first == std::string_view::npos) return {tag, {}};
  const std::string_view rest = tag.substr(first + 1);
  return {tag.substr(0, first), rest.substr(0, rest.find_first_of("-_"))};
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes only the bytes of a to z, whatever the locale, so multi-byte UTF-8 characters pass
    // through intact.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::optional<std::string> normalize_language_tag(std::string_view tag) {
  const std::string_view trimmed = trim_white_space(tag);
  if (trimmed.empty()) return std::nullopt;
  // The lower-cased copy serves only the comparison. Looking at the primary subtag alone makes
  // "und-Latn" and "mis_x" count as no language too.
  const std::string primary = ascii_lower(subtags(trimmed).first);
  if (primary == "und" || primary == "mis" || primary == "mul" || primary == "zxx" ||
      primary == "qaa") {
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::string language_name(std::string_view tag) {
  const std::string_view trimmed = trim_white_space(tag);
  const auto [primary, second] = subtags(trimmed);
  // The length is in bytes and excludes whole words such as "english" before the table is
  // searched; they come back as they were, only trimmed.
  if (primary.size() != 2 && primary.size() != 3) return std::string(trimmed);
  const std::string code = ascii_lower(primary);
  for (const auto& language : kLanguages) {
    if (!in_word_list(language.codes, code)) continue;
    // An empty second subtag, as in "en-", must not produce empty parentheses.
    if (second.empty()) return std::string(language.name);
    return fmt::format("{} ({})", language.name, ascii_upper(second));
  }
  return std::string(trimmed);
}

std::string audio_codec_name(std::string_view codec_id, bool profile_known, std::int32_t profile) {
  // DTS is the one codec whose name depends on the profile, so it is settled before the table. An
  // unlisted profile, such as 99, still reads "DTS".
  if (codec_id == "dts") {
    if (!profile_known) return "DTS";
    switch (profile) {
      case 30:
        return "DTS-ES";
      case 40:
        return "DTS 96/24";
      case 50:
        return "DTS-HD HRA";
      case 60:
        return "DTS-HD MA";
      case 70:
        return "DTS Express";
      default:
        return "DTS";
    }
  }
  if (const auto name = look_up(kAudioNames, codec_id)) return std::string(*name);
  // PCM and ADPCM come in many variants, so they are matched by prefix: "pcm_s16le" gives "PCM".
  // The underscore belongs to the prefix and keeps "adpcm_ms" out of the first test.
  if (codec_id.starts_with("pcm_")) return "PCM";
  if (codec_id.size() >= 6 && codec_id.starts_with("adpcm_")) return "ADPCM";
  return generic_codec_name(codec_id);
}

std::string subtitle_codec_name(std::string_view codec_id) {
  if (const auto name = look_up(kSubtitleNames, codec_id)) return std::string(*name);
  return generic_codec_name(codec_id);
}

// Sorts a codec id by exact, case-sensitive match. An id in none of the lists is Unknown even if
// it has a display name, as with dvb_teletext, eia_608 and cea_708.
SubtitleCodecKind classify_subtitle_codec(std::string_view codec_id) {
  constexpr std::string_view kText =
      "srt subrip webvtt text mov_text mpl2 microdvd realtext subviewer subviewer1 vplayer "
      "jacosub stl pjs hdmv_text_subtitle";
  constexpr std::string_view kStyled = "ass ssa sami";
  constexpr std::string_view kBitmap = "hdmv_pgs_subtitle dvd_subtitle dvb_subtitle xsub";
  if (codec_id.empty()) return SubtitleCodecKind::Unknown;
  if (in_word_list(kText, codec_id)) return SubtitleCodecKind::Text;
  if (in_word_list(kStyled, codec_id)) return SubtitleCodecKind::StyledText;
  if (in_word_list(kBitmap, codec_id)) return SubtitleCodecKind::Bitmap;
  return SubtitleCodecKind::Unknown;
}

std::string generic_codec_name(std::string_view codec_id) {
  std::string spaced(codec_id);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  // The case conversion returns a new string because the text can change length: "ß" becomes "SS".
  return rk::source::unicode_upper(spaced);
}

}  // namespace rk::media
