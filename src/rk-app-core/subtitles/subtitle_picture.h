#pragma once
// What the subtitle engine draws each frame: the lines of the showing cues, and the texts of its
// trace lines.

#include <chrono>
#include <string>
#include <vector>

#include "rk-app-core/subtitles/subtitle_cue.h"

namespace rk::app {

struct Rect;

// The lines of every cue with start <= playhead < end, in list order; a cue whose lines equal
// those of a showing cue already taken is skipped (a duplicated cue is drawn once).
std::vector<std::string> active_cue_lines(const CueList& cues, std::chrono::nanoseconds playhead);

// Trace forms: ["Hello", "world"]; 12.5s, 250ms, 3µs, 7ns; Rect { x: 10.0, y: 20.0, w: 300.0,
// h: 40.0 }; 1920.0 (a float, always with a fraction).
std::string trace_lines(const std::vector<std::string>& lines);
std::string trace_duration(std::chrono::nanoseconds d);
std::string trace_rect(const Rect& r);
std::string trace_float(float v);

}  // namespace rk::app
