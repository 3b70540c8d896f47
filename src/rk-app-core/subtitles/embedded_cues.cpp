/*
 * Turns decoded text cues into SubtitleCue values, cutting each text at line feeds and passing the
 * pieces through clean_cue_line and add_cue_line.
 */
#include "rk-app-core/subtitles/embedded_cues.h"

#include <string>
#include <string_view>

#include "rk-app-core/subtitles/subtitle_text.h"

namespace rk::app {

CueList normalise_cue_text(std::vector<rk::media::TextCue> cues, std::uint64_t seq_base) {
  CueList out;
  out.reserve(cues.size());
  for (std::size_t i = 0; i < cues.size(); ++i) {
    SubtitleCue cue;
    cue.start = cues[i].start;
    cue.end = cues[i].end;
    cue.seq = seq_base + i;
    const std::string_view text = cues[i].text;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!add_cue_line(cue.lines, clean_cue_line(line))) break;
      // Without a line feed end is text.size(), so start lands past the text and the loop stops; a
      // final line feed adds no empty line.
      start = end + 1;
    }
    out.push_back(std::move(cue));
  }
  return out;
}

}  // namespace rk::app
