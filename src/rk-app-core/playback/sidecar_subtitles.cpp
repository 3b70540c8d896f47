/*
 * Works out which sibling files are subtitles of a video and turns them into external tracks.
 * add_sidecar_tracks takes the sibling names from the source, collect_sidecar_tracks gives each a
 * location and its parsed name, and sidecar_tracks later numbers the sorted results. A name is
 * read from left to right, one tag at a time, and each tag is tried as a flag, then as the
 * language, then kept for the title. The only state carried between calls is the caller's
 * next_index.
 */
#include "rk-app-core/playback/sidecar_subtitles.h"

#include <algorithm>
#include <array>

#include "rk-media/media_names.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

using rk::platform::ascii_lower;
using rk::platform::trim_white_space;

// The codes whose language names are recognised as whole tags ("French", "english").
constexpr std::array<std::string_view, 60> kNamedLanguageCodes = {
    "en", "fr", "es", "de", "it", "pt", "nl", "ru", "ja", "zh", "ko", "ar", "hi", "bn",  "pa",
    "ta", "te", "th", "vi", "id", "ms", "tr", "pl", "uk", "cs", "sk", "hu", "ro", "bg",  "el",
    "he", "fa", "sv", "no", "da", "fi", "is", "et", "lv", "lt", "sl", "hr", "sr", "bs",  "mk",
    "sq", "ca", "eu", "gl", "cy", "ga", "sw", "af", "ur", "ml", "kn", "mr", "gu", "fil", "la"};

// Either kind of slash ends the folder part, so "subs/Movie.en.srt" gives "Movie.en.srt" on every
// platform.
std::string_view file_name_of(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool all_ascii_letters(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Compares the whole tag with the name of each listed code, ignoring ASCII case. A language
// outside the table is not recognised by its name, though its code may still be.
bool names_a_language(std::string_view tag) {
  const std::string lower = ascii_lower(tag);
  return std::any_of(
      kNamedLanguageCodes.begin(), kNamedLanguageCodes.end(),
      [&](std::string_view code) { return ascii_lower(rk::media::language_name(code)) == lower; });
}

// Sets the flag a tag names; false when the tag is no flag word.
bool take_flag(SidecarSubtitle& sidecar, std::string_view tag) {
  const std::string t = ascii_lower(tag);
  // "hi" is also a language code in the table above, but flags are read first, so "Movie.hi.srt"
  // is marked hearing impaired and gets no language.
  if (t == "cc" || t == "hi" || t == "sdh" || t == "captions" || t == "hearing-impaired" ||
      t == "hearing_impaired") {
    sidecar.hearing_impaired = true;
  } else if (t == "ad" || t == "audio-description" || t == "\u63cf\u8ff0") {
    sidecar.audio_description = true;
  } else if (t == "force" || t == "forced") {
    sidecar.forced = true;
  } else if (t == "default") {
    sidecar.is_default = true;
  } else if (t == "comment" || t == "commentary") {
    sidecar.commentary = true;
  } else {
    return false;
  }
  return true;
}

// Title and Dropped both leave the language unset; they differ in that a dropped tag does not
// reach the title either.
enum class TagUse : std::uint8_t { Language, Title, Dropped };

// What a tag before the language is: the language (set into `language`), a title word, or
// nothing (an undetermined code such as "und").
TagUse read_language_tag(std::string_view trimmed, std::optional<std::string>& language) {
  // The part before the first hyphen or underscore decides whether the tag has the shape of a
  // code: "pt-BR" gives "pt", which passes, while "Director" is too long.
  const std::string_view primary = trimmed.substr(0, trimmed.find_first_of("-_"));
  if ((primary.size() == 2 || primary.size() == 3) && all_ascii_letters(primary)) {
    auto normalized = rk::media::normalize_language_tag(trimmed);
    // language_name handing back its input means that it knows no name for the tag. A tag with a
    // name becomes the language if it also normalises, and a title word if not; a tag with neither
    // is dropped.
    if (rk::media::language_name(trimmed) != trimmed) {
      if (!normalized) return TagUse::Title;
      language = std::move(normalized);
      return TagUse::Language;
    }
    if (!normalized) return TagUse::Dropped;
  }
  // Full names are kept as written, so "French" is stored as "French" and not as a code. Tags of
  // three characters or fewer are not tried as names.
  if (trimmed.size() > 3 && names_a_language(trimmed)) {
    language = std::string(trimmed);
    return TagUse::Language;
  }
  return TagUse::Title;
}

std::optional<rk::source::MediaLocation> sibling_location(const rk::source::ItemSource& source,
                                                          std::uint64_t item,
                                                          std::string_view sibling_name) {
  // The folder beside the file is preferred. An item without a path, or whose path has no folder
  // part, falls through to the archive.
  if (const auto path = source.item_path(item); path && !path->parent_path().empty()) {
    return rk::source::MediaLocation(path->parent_path() / std::string(sibling_name));
  }
  if (const auto archive = source.archive_path()) {
    return rk::source::MediaLocation(
        rk::source::ArchiveEntryLocation{*archive, std::string(sibling_name)});
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sidecar_format(std::string_view extension) {
  const std::string e = ascii_lower(extension);
  if (e == "srt") return "subrip";
  if (e == "vtt" || e == "webvtt") return "webvtt";
  if (e == "ass") return "ass";
  if (e == "ssa") return "ssa";
  if (e == "smi" || e == "sami") return "sami";
  if (e == "sub") return "microdvd";
  return std::nullopt;
}

std::optional<SidecarSubtitle> parse_sidecar_name(std::string_view video_name,
                                                  std::string_view sibling_name) {
  const std::string_view video = file_name_of(video_name);
  // A video name without a dot is its own stem, since substr with npos takes the whole name.
  const std::string_view stem = video.substr(0, video.rfind('.'));
  const std::string_view sibling = file_name_of(sibling_name);
  const auto dot = sibling.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto format = sidecar_format(sibling.substr(dot + 1));
  if (!format) return std::nullopt;
  const std::string_view base = sibling.substr(0, dot);
  const std::string lower_base = ascii_lower(base);
  const std::string lower_stem = ascii_lower(stem);
  if (!lower_base.starts_with(lower_stem)) return std::nullopt;
  // The stem must end at a dot or at the end of the base: for "Movie.mkv", "Movie2.srt" has '2' at
  // index 5 and is refused, while "Movie.srt" and "Movie.en.srt" pass.
  if (base.size() != stem.size() && base[stem.size()] != '.') return std::nullopt;

  SidecarSubtitle sidecar;
  sidecar.format = std::string(*format);
  std::string title;
  // The rest still begins with its dot, so the first tag is empty and gets skipped.
  // "Movie.en.forced.srt" leaves ".en.forced", read as "", "en" and "forced".
  std::string_view rest = base.substr(stem.size());
  while (!rest.empty()) {
    const auto next = rest.find('.');
    const std::string_view tag = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    if (tag.empty() || take_flag(sidecar, tag)) continue;
    const std::string_view trimmed = trim_white_space(tag);
    // Only the first language counts. In "Movie.en.fr.srt" the tag "en" sets it, and "fr" then
    // goes to the title.
    if (!sidecar.language && !trimmed.empty()) {
      const TagUse use = read_language_tag(trimmed, sidecar.language);
      if (use != TagUse::Title) continue;
    }
    if (!title.empty()) title += ' ';
    title += tag;
  }
  if (!title.empty()) sidecar.title = std::move(title);
  return sidecar;
}

std::optional<SidecarSubtitle> collect_sidecar_tracks(const rk::source::ItemSource& source,
                                                      std::uint64_t item,
                                                      std::string_view sibling_name) {
  // A sibling that cannot be located is refused before its name is parsed. The parser leaves the
  // location empty, so it is filled in last.
  auto location = sibling_location(source, item, sibling_name);
  if (!location) return std::nullopt;
  auto sidecar = parse_sidecar_name(source.item_name(item), sibling_name);
  if (!sidecar) return std::nullopt;
  sidecar->location = std::move(*location);
  return sidecar;
}

std::vector<SidecarSubtitle> add_sidecar_tracks(const rk::source::ItemSource& source,
                                                std::uint64_t item) {
  std::vector<std::pair<std::string, SidecarSubtitle>> kept;
  for (std::string& name : source.sidecar_names(item)) {
    if (auto sidecar = collect_sidecar_tracks(source, item, name)) {
      // The name is kept beside its sidecar because SidecarSubtitle does not hold it and the sort
      // below needs it. It is moved only after collect_sidecar_tracks has finished reading it.
      kept.emplace_back(std::move(name), std::move(*sidecar));
    }
  }
  // Track numbers follow this order later on, so it must not depend on how the source lists the
  // files; equal names keep the source's order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SidecarSubtitle> sidecars;
  sidecars.reserve(kept.size());
  for (auto& entry : kept) sidecars.push_back(std::move(entry.second));
  return sidecars;
}

std::vector<std::pair<rk::media::TrackInfo, rk::source::MediaLocation>> sidecar_tracks(
    const std::vector<SidecarSubtitle>& sidecars, std::uint64_t probe_id,
    std::uint64_t& next_index) {
  std::vector<std::pair<rk::media::TrackInfo, rk::source::MediaLocation>> tracks;
  for (const SidecarSubtitle& sidecar : sidecars) {
    rk::media::TrackInfo track;
    track.codec_id = sidecar.format;
    track.codec = rk::media::subtitle_codec_name(sidecar.format);
    track.subtitle_class = rk::media::classify_subtitle_codec(sidecar.format);
    track.language = sidecar.language;
    track.title = sidecar.title;
    // The counter belongs to the caller: starting at 3, two sidecars get 3 and 4 and leave it at
    // 5, so later tracks of the same probe can continue from there.
    track.id = {probe_id, next_index++};
    track.kind = rk::media::TrackKind::Legible;
    track.is_default = sidecar.is_default;
    track.forced = sidecar.forced;
    track.commentary = sidecar.commentary;
    track.hearing_impaired = sidecar.hearing_impaired;
    track.audio_description = sidecar.audio_description;
    // track_label shows this flag as "External".
    track.external = true;
    tracks.emplace_back(std::move(track), sidecar.location);
  }
  return tracks;
}

}  // namespace rk::app
