#pragma once
// What the user reads for a track: the English name of a language tag, the display names of
// audio and subtitle codecs (FFmpeg's short names in), and which subtitle codecs can be shown.
// Pure functions without state; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rk-media/media_tracks.h"

namespace rk::media {

// The tag trimmed, its case kept; none when empty or when its primary subtag (before the first
// '-' or '_') is und, mis, mul, zxx or qaa in any case. A tag starting with a separator comes
// back trimmed.
std::optional<std::string> normalize_language_tag(std::string_view tag);

// "English", "Portuguese (BR)" for pt_br; a code outside the table of 60 languages comes back
// trimmed and otherwise unchanged.
std::string language_name(std::string_view tag);

// "AAC", "AC-3", "DTS-HD MA" (DTS by its FFmpeg profile when known), "PCM", ... or
// generic_codec_name.
std::string audio_codec_name(std::string_view codec_id, bool profile_known, std::int32_t profile);

// "SubRip", "ASS", "PGS", ... or generic_codec_name.
std::string subtitle_codec_name(std::string_view codec_id);

SubtitleCodecKind classify_subtitle_codec(std::string_view codec_id);

// Every '_' a space, then the whole text upper-cased as Unicode does ("g723_1" -> "G723 1",
// "ß" -> "SS").
std::string generic_codec_name(std::string_view codec_id);

}  // namespace rk::media
