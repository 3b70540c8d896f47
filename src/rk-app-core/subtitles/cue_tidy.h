#pragma once
// The upkeep of a track's cue list as batches arrive: lines repaired, empty cues dropped, the
// list kept sorted by start (then source order), and ends that are not after their start
// repaired from the next cue.

#include <chrono>

#include "rk-app-core/subtitles/subtitle_cue.h"

namespace rk::app {

// Adds a batch to a sorted list and tidies it. The batch's lines go through repair_mojibake and
// its empty cues are dropped; the batch is merged into place (appending when it starts after the
// list, as an embedded track's batches do, so a whole track costs about its length); then every
// cue from the first merged place on whose end is not after its start gets the next cue's start
// when that lies within 5 s after it, else start + 5 s, and at least start + 200 ms. Cues whose
// end is after their start keep it, overlaps included. An empty batch changes nothing.
void append_cues(CueList& list, CueList batch);

inline constexpr std::chrono::nanoseconds kUnreadableEndSpan = std::chrono::seconds(5);
inline constexpr std::chrono::nanoseconds kShortestCue = std::chrono::milliseconds(200);

}  // namespace rk::app
