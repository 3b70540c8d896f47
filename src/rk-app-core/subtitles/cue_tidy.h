#pragma once
// The upkeep of a track's cue list as batches arrive: lines repaired, empty cues dropped, the
// list kept sorted by start (then source order), and ends that are not after their start
// repaired from the next cue. The work per cue is done on the loading thread (tidy_batch); the
// engine only merges what arrives (merge_tidied), so a large sidecar costs the UI thread a merge.

#include <chrono>

#include "rk-app-core/subtitles/subtitle_cue.h"

namespace rk::app {

// A batch made ready for the list: its lines go through repair_mojibake, its empty cues are
// dropped and it is sorted stably by start, then seq.
void tidy_batch(CueList& batch);

// Merges a tidied batch into a sorted list (appending when it starts after the list, as an
// embedded track's batches do, so a whole track costs about its length); then every cue from the
// first merged place on whose end is not after its start gets the next cue's start when that
// lies within 5 s after it, else start + 5 s, and at least start + 200 ms. Cues whose end is
// after their start keep it, overlaps included. An empty batch changes nothing.
void merge_tidied(CueList& list, CueList batch);

// Both, for a batch nobody tidied.
void append_cues(CueList& list, CueList batch);

inline constexpr std::chrono::nanoseconds kUnreadableEndSpan = std::chrono::seconds(5);
inline constexpr std::chrono::nanoseconds kShortestCue = std::chrono::milliseconds(200);

}  // namespace rk::app
