#pragma once
// "Show in file manager" off the main thread: each RevealInExplorer is carried out by a one-shot
// job "rk-reveal" (rk-platform's reveal_in_file_manager: the file manager on the App's desktop
// bus, else the folder through xdg-open), so a file manager that is slow to start, or hung,
// never holds up the window; nor does it ever hand the folder to the viewer itself. A failure
// comes back over the channel and wakes the loop; the next idle pass writes its line on stderr,
// "reveal: failed to open file manager for {}: {}", and toasts "Show in file manager failed".
//
//   start_reveal(app, path);        // the executor
//   report_reveal_failures(app);    // every idle pass
//
// Main thread only; a job touches only its path, the channel and the loop's wake-up. The App's
// end stops a job still waiting for the file manager (it then opens nothing) and joins it.

#include <string>

#include "rk-platform/channel.h"
#include "rk-platform/job_threads.h"

namespace rk::app {

struct App;

struct RevealJobs {
  // The failure lines of the jobs, for the main thread to write.
  platform::Channel<std::string> failures = platform::Channel<std::string>::unbounded();
  // Last: its jobs are stopped and joined before the channel goes.
  platform::JobThreads threads;
};

void start_reveal(App& app, const std::string& path);

// Writes the lines of the reveals that failed since the last pass.
void report_reveal_failures(App& app);

}  // namespace rk::app
