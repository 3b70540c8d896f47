#pragma once
// The parsed command line as the program's own record, the paths it opens, and the launch-only
// overrides it makes of it. Everything runs once, on the main thread, at start-up.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arg_parser.h"
#include "cli_error.h"
#include "value_parsers.h"
#include "viewer_overrides.h"

namespace rk::cli {

// Slideshow as given: absent, or given with or without seconds (not yet range-checked).
struct SlideshowArg {
  std::optional<double> seconds;
};

// One field per argument, in definition order.
struct Cli {
  std::vector<std::filesystem::path> paths;  // exactly as given, in order
  bool windowed = false;
  bool fullscreen = false;
  bool recursive = false;
  bool no_recursive = false;
  bool info = false;
  bool no_info = false;
  bool details = false;
  bool folders = false;
  std::optional<SlideshowArg> slideshow;
  bool shuffle = false;
  bool reverse = false;
  std::optional<ScaleMode> scale;
  std::optional<CliTheme> theme;
  bool mute = false;
  std::optional<std::string> start_at;  // exactly as given
  bool new_window = false;
  std::optional<std::filesystem::path> rk_open;
  bool metrics = false;

  // The positional paths in order, then rk_open when given. Not checked for existence.
  std::vector<std::filesystem::path> launch_paths() const;
  ViewerOverrides to_overrides() const;
  // The options given, in definition order, each as its long name with its value as one
  // command-line word: "--fullscreen", "--slideshow", "--slideshow=5", "--scale fill",
  // "--start-at 3". What a launch that hands only its paths to the running viewer leaves behind;
  // the paths and --rk-open (one of them) are not among them.
  std::vector<std::string> option_words() const;
};

// Reads the values by id with their defined types. Fails only when a flag has no value at all
// ("the following required argument was not provided: {}").
std::expected<Cli, CliError> cli_from_matches(const Matches& matches);

// The start item of a --start-at text: "+5" and " 7 " are positions; "-5", "5x", "+", "-", the
// empty text and numbers beyond 64 bits are names (trimmed).
StartAt parse_start_at(std::string_view text);

}  // namespace rk::cli
