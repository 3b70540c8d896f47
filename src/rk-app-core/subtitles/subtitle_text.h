#pragma once
// Subtitle text into cues: the bytes of a sidecar file as text, SubRip and WebVTT parsing, cue
// timestamps, and the cleaning of one cue line (markup removed, entities decoded).
//
//   auto cues = parse_subtitle_text(decode_subtitle_bytes(bytes), "subrip");
//
// Pure functions of their input, callable from any thread. Nothing fails: invalid text becomes
// U+FFFD, blocks without a readable timing line are skipped, unknown formats give no cues.
//
// A cue keeps at most kMaxCueLines lines and kMaxCueTextBytes bytes of text, and a file at most
// kMaxTrackCues cues: whatever a file holds, what the UI thread tidies and draws stays small (a
// 5 MB line shows its beginning instead of holding the picture for seconds while it is shaped).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/subtitles/subtitle_cue.h"

namespace rk::app {

// The text of a subtitle file by its byte-order mark: UTF-8 (EF BB BF, dropped), UTF-16 big-
// (FE FF) or little-endian (FF FE; a last odd byte is ignored), else UTF-8. Every invalid
// sequence or unpaired surrogate becomes U+FFFD.
std::string decode_subtitle_bytes(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kMaxCueLines = 16;
inline constexpr std::size_t kMaxCueTextBytes = 1'024;

// Adds a cleaned line to a cue's lines within the bounds: an empty line is skipped, a line past
// the kMaxCueLines-th is dropped, and one that would take the cue past kMaxCueTextBytes is cut
// after the last whole character that fits. False once the cue can take no more.
bool add_cue_line(std::vector<std::string>& lines, std::string line);

// The cues of a text by the track's codec identifier, compared exactly: "srt" and "subrip" are
// SubRip, "webvtt" is WebVTT; any other name gives no cues. Once *stop is set the walk ends at
// the next line, with the cues read so far.
CueList parse_subtitle_text(std::string_view text, std::string_view format,
                            const std::atomic<bool>* stop = nullptr);

// SubRip or WebVTT text into cues, in source order with seq 0, 1, ... and forced false, the first
// kMaxTrackCues of them. Blocks are separated by blank lines (a line of white space alone counts
// as blank); a block's timing line is its first line holding "-->"; an unreadable end time is 0.
// WebVTT blocks whose first line begins with WEBVTT, NOTE, STYLE or REGION are skipped. The text
// is walked line by line, once, and no further once *stop is set.
CueList parse_srt_vtt(std::string_view text, bool is_webvtt,
                      const std::atomic<bool>* stop = nullptr);

// "00:01:02,500", "01:02.5" and "62.5" are 62.5 s; whole milliseconds, digits after the third of
// the fraction ignored. None for anything unreadable: more than three clock pieces, a sign, an
// empty piece, a fraction with other characters, or a time that overflows.
std::optional<std::chrono::nanoseconds> parse_cue_timestamp(std::string_view text);

// One line of cue text with <tags> and ASS override blocks removed, ASS vector drawings (from
// {\p1} to {\p0}) dropped, the entities &amp; &lt; &gt; &quot; &apos; &nbsp; &#39; &#160;
// decoded, and Unicode white space trimmed from both ends.
std::string clean_cue_line(std::string_view line);

}  // namespace rk::app
