// Fuzz target: ASS / SSA subtitle scripts. Variant 0: the input is a script file ([Script
// Info], [V4+ Styles] and its Format and Style lines, [Events] and Dialogue lines) held in
// memory and read by the embedded cue reader as the subtitle engine reads a video's text stream
// (FFmpeg's ASS demuxer, the styles header handed to its ASS decoder, every event decoded into
// cues), the cues then cleaned into lines and tidied into a track in batches. Variant 1: each
// line of the input is one event line as FFmpeg's decoders hand them out, its text cut from the
// fields and cleaned. Whatever the bytes, nothing crashes, and the tidied track is sorted by
// start with every end after its start.
//
// Control byte: bit 0, the variant; bit 1, the file is named .ssa rather than .ass.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "rk-app-core/subtitles/cue_tidy.h"
#include "rk-app-core/subtitles/embedded_cues.h"
#include "rk-app-core/subtitles/subtitle_text.h"
#include "rk-media/media_source.h"
#include "rk-media/text_cues.h"

namespace {

void check_tidied(const rk::app::CueList& cues) {
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (cues[i].lines.empty() || cues[i].end <= cues[i].start) std::abort();
    if (i > 0 && cues[i].start < cues[i - 1].start) std::abort();
  }
}

void read_script(std::span<const std::uint8_t> bytes, const char* name) {
  const rk::media::MediaSource source =
      rk::media::memory_source(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), name);
  auto reader =
      rk::media::EmbeddedCueReader::open(source, 0, std::make_shared<std::atomic<bool>>(false));
  if (!reader) return;
  rk::app::CueList track;
  std::uint64_t seq_base = 0;
  for (int packets = 0; packets < 4096; ++packets) {
    auto next = reader->next();
    if (!next || !*next) break;
    const std::size_t count = (*next)->size();
    append_cues(track, rk::app::normalise_cue_text(std::move(**next), seq_base));
    seq_base += count;
  }
  check_tidied(track);
}

void read_event_lines(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string event = rk::media::ass_dialogue_text(text.substr(start, end - start));
    std::string_view rest = event;
    while (!rest.empty()) {
      const std::size_t cut = rest.find('\n');
      (void)rk::app::clean_cue_line(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  if (control & 1) {
    read_event_lines(in.rest_text());
  } else {
    read_script(in.rest(), control & 2 ? "subs.ssa" : "subs.ass");
  }
  return 0;
}
