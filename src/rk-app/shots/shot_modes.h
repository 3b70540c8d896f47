#pragma once
// Runs the screenshot mode the switches chose and prints its one result line: on success to
// standard output ("Lumora Viewer: wrote settings → out.png"), on failure to standard error
// ("Lumora Viewer: settings shot failed: {why}"). The result is the process's exit code: 0 when
// the files were written, 1 when the mode failed.
//
//   if (auto mode = find_shot_mode(args)) return run_shot_mode(*mode);

#include <expected>
#include <string>

#include "rk-app/shots/shot_switches.h"

namespace rk::app {

// The result line of a finished mode, without its newline.
std::string shot_result_line(const ShotMode& mode, const std::expected<void, std::string>& result);

int run_shot_mode(const ShotMode& mode);

}  // namespace rk::app
