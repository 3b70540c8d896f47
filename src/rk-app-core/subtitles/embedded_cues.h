#pragma once
// The cues FFmpeg decodes from a video's embedded text stream as the engine's SubtitleCue.
// Pure function; callable from any thread.

#include <cstdint>
#include <vector>

#include "rk-app-core/subtitles/subtitle_cue.h"
#include "rk-media/text_cues.h"

namespace rk::app {

// One cue for each text cue, in the same order (also for an empty text): lines cut at LF and
// cleaned, empty ones dropped, at most as much text as a cue keeps (add_cue_line), times
// unchanged, seq counting on from seq_base (the number of cues of the stream converted before).
CueList normalise_cue_text(std::vector<rk::media::TextCue> cues, std::uint64_t seq_base);

}  // namespace rk::app
