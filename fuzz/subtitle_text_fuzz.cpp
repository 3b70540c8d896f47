// Fuzz target: the bytes of a subtitle file beside a video, read as the subtitle engine reads a
// sidecar: decoded by its byte-order mark, parsed as SubRip and as WebVTT, each timing word and
// line read again on its own, and the cues tidied into a track. Whatever the bytes, nothing
// crashes, and the tidied track is sorted by start with every end after its start.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "rk-app-core/subtitles/cue_tidy.h"
#include "rk-app-core/subtitles/mojibake.h"
#include "rk-app-core/subtitles/subtitle_text.h"

namespace {

void check_tidied(const rk::app::CueList& cues) {
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (cues[i].lines.empty() || cues[i].end <= cues[i].start) std::abort();
    if (i > 0 && cues[i].start < cues[i - 1].start) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::app;
  const std::string text = decode_subtitle_bytes(std::span(data, size));
  for (const std::string_view format : {"subrip", "webvtt"}) {
    CueList cues = parse_subtitle_text(text, format);
    for (const SubtitleCue& cue : cues) {
      for (const std::string& line : cue.lines) {
        (void)parse_cue_timestamp(line);
        (void)repair_mojibake(line);
        (void)cp1252_bytes(line);
      }
    }
    // A sidecar arrives as one batch; an embedded track in many. Both roads give one track.
    CueList whole;
    append_cues(whole, cues);
    check_tidied(whole);
    CueList batched;
    const std::size_t step = std::max<std::size_t>(1, cues.size() / 3);
    for (std::size_t at = 0; at < cues.size(); at += step) {
      const auto first = cues.begin() + static_cast<std::ptrdiff_t>(at);
      append_cues(
          batched,
          CueList(first, first + static_cast<std::ptrdiff_t>(std::min(step, cues.size() - at))));
    }
    check_tidied(batched);
  }
  return 0;
}
