#pragma once
// SubtitleCue: one timed subtitle of a track as the subtitle engine keeps it. Plain value, moved
// between threads inside cue batches.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rk::app {

struct SubtitleCue {
  // Cleaned UTF-8 lines in display order, none of them empty. The list may be empty (a cue whose
  // text was all markup); the engine drops such cues when it tidies its list.
  std::vector<std::string> lines;
  // On the video playhead's clock: the cue shows while start <= playhead < end. An end of 0 is
  // one that could not be read; the engine repairs every end that is not after its start.
  std::chrono::nanoseconds start{0};
  std::chrono::nanoseconds end{0};
  std::uint64_t seq = 0;  // position in its source: the tie-break when two cues start together
  bool forced = false;    // the forced flag of the track the cue came from
  bool operator==(const SubtitleCue&) const = default;
};

using CueList = std::vector<SubtitleCue>;

// A track yields at most about this many cues, embedded or beside the video: the core tidies
// them on arrival and walks them every frame.
inline constexpr std::uint64_t kMaxTrackCues = 50'000;

}  // namespace rk::app
