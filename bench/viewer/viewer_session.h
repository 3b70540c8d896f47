#pragma once
// One viewer's run on one folder, timed from what its window shows:
// - launch: from the start of the process to the first picture of file 0 in the window, and to
//   the sharp one (the picture as it stands once nothing changes any more);
// - idle: the CPU seconds the viewer spends over 10 seconds of showing that picture, once the
//   work its launch started has ended;
// - a settled walk over the next files (one press of Next, then waiting until the window stays
//   still), which gives each base picture's sharp rendering to compare later frames with;
// - paced Next: one press every 300 ms, the time from each press to its picture and to the
//   sharp picture;
// - held Next: the key held down (the server's key repeat on), the pictures shown per second and
//   the share of them shown sharp before the next replaced them;
// - the peak resident set at the end;
// - launch again: the viewer started a second time with the home its first run left, to the
//   first picture of the folder (the caches a viewer keeps between runs, such as compiled
//   shaders, are warm then, as for every launch of a user's after the first).
// A frame is "sharp" when it differs from the settled rendering of its picture by at most
// kSharpDifference (mean absolute difference of the channels below the marker band).

#include <optional>
#include <string>
#include <vector>

#include "picture_folders.h"
#include "viewers.h"
#include "x_display.h"

namespace rk::bench {

inline constexpr double kSharpDifference = 0.75;

struct SessionPlan {
  bool idle = true;
  int walk_steps = kBasePictures - 1;  // settled presses after the launch
  int paced_presses = 40;
  double hold_seconds = 10;
  // Files whose rendering is alike: file n looks like file n % reference_period beneath its marker.
  int reference_period = kBasePictures;
  bool relaunch = true;
};

struct SessionFigures {
  std::string failure;  // not empty: why the run ended early; the figures after it are missing
  std::optional<double> launch_content_ms, launch_sharp_ms;
  double launch_preview_difference = 0;        // the first picture against the settled one
  std::optional<double> busy_after_launch_ms;  // until a second passed nearly without CPU
  std::optional<double> idle_cpu_seconds;
  std::optional<double> rest_rss_mib;  // the resident set at the end of the idle wait
  std::vector<double> walk_content_ms, walk_sharp_ms;  // per settled press
  std::vector<std::string> walk_skipped;               // files the walk stepped over
  // Per paced press; infinity where that picture never showed (or never sharp).
  std::vector<double> paced_content_ms, paced_sharp_ms;
  std::optional<double> held_per_second, held_steady_per_second, held_sharp_share;
  std::optional<double> peak_rss_mib;
  std::optional<double> relaunch_content_ms;
};

SessionFigures run_session(XDisplay& x, const Viewer& viewer, const FolderMade& folder,
                           const SessionPlan& plan, const std::string& work);

}  // namespace rk::bench
