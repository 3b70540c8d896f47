/*
 * Defines the command as data: its names, its help texts and a table of arguments that the parser
 * and the help renderer read. The ids in the table are the keys by which parsed values are later
 * fetched, and each value kind decides the type those values have. The command is built anew for
 * each call, while the about line and the built-in arguments are made once and shared by
 * reference.
 */
#include "command.h"

#include <fmt/format.h>

#include "rk-platform/linux_texts.h"
#include "rk-platform/product.h"

namespace rk::cli {

namespace {

// Used in two forms: unchanged as the command's about text, and with a small first letter inside
// cli_about.
constexpr std::string_view kDescription = "An ultra-fast image and video viewer";

// Each example has to remain valid against the argument table below, since nothing here checks it.
constexpr std::string_view kExamples =
    "EXAMPLES:\n"
    "  lumora ~/Photos\n"
    "  lumora ~/Photos --slideshow=3s --shuffle\n"
    "  lumora album.zip --fullscreen --scale fill\n"
    "  lumora ~/Photos --reverse --start-at 100";

}  // namespace

// Returned by value, so a caller can change its own copy, such as the version or about text,
// without affecting later calls.
Command cli_command() {
  using K = ArgKind;
  using V = ValueKind;
  Command command;
  command.name = "lumora";
  command.display_name = "lumora";
  command.version = "0.1.0";
  command.about = std::string(kDescription);
  command.after_help = std::string(kExamples);
  // An id must match the string cli_from_matches asks for, and a changed value kind needs the
  // matching type there. Fields left out keep the ArgDef defaults, so an entry with only names and
  // help is a visible flag without a value. Designated initialisers must follow the order in which
  // ArgDef declares its fields. Partners in a pair name each other in overrides, so the later one
  // wins whichever is typed first. The texts are stored as views and must outlive the command,
  // which string literals do.
  command.args = {
      {.id = "paths",
       .kind = K::Positional,
       .value = V::Path,
       .value_name = "PATH",
       .help = "Image files, a folder, or an archive (.zip / .7z) to open. With no path, Lumora "
               "Viewer opens empty"},
      {.id = "windowed",
       .long_name = "windowed",
       .short_name = 'w',
       .help = "Start in a window (this launch only)",
       .overrides = "fullscreen"},
      {.id = "fullscreen",
       .long_name = "fullscreen",
       .short_name = 'f',
       .help = "Start borderless-fullscreen (this launch only)",
       .overrides = "windowed"},
      {.id = "recursive",
       .long_name = "recursive",
       .short_name = 'r',
       .help = "Open folders recursively (include subfolders)",
       .overrides = "no_recursive"},
      {.id = "no_recursive",
       .long_name = "no-recursive",
       .help = "Open the folder flat (top level only)",
       .overrides = "recursive"},
      {.id = "info",
       .long_name = "info",
       .help = "Show the info line on launch",
       .overrides = "no_info"},
      {.id = "no_info",
       .long_name = "no-info",
       .help = "Hide the info line on launch",
       .overrides = "info"},
      {.id = "details",
       .long_name = "details",
       .help = "Open the image details (Inspector) panel on launch"},
      {.id = "folders", .long_name = "folders", .help = "Open the folder tree panel on launch"},
      {.id = "slideshow",
       .long_name = "slideshow",
       .kind = K::OptionalValue,
       .value = V::Duration,
       .value_name = "SECS",
       .help = "Start a slideshow, optionally at a per-slide interval: seconds by default, or with "
               "a unit suffix (e.g. --slideshow, --slideshow=5, --slideshow=3s, "
               "--slideshow=0.5m). Out-of-range values are clamped to 0.1..60 seconds"},
      {.id = "shuffle",
       .long_name = "shuffle",
       .help = "Navigate in the precomputed random (shuffle) order"},
      {.id = "reverse",
       .long_name = "reverse",
       .help = "Play backward. Combine with --shuffle for reverse shuffle"},
      {.id = "scale",
       .long_name = "scale",
       .kind = K::Value,
       .value = V::Scale,
       .value_name = "fit|fill|original",
       .help = "Initial scale mode"},
      {.id = "theme",
       .long_name = "theme",
       .kind = K::Value,
       .value = V::Theme,
       .value_name = "light|dark|system",
       .help = "Light / dark theme for this launch"},
      {.id = "mute", .long_name = "mute", .help = "Mute Live Photo audio"},
      {.id = "start_at",
       .long_name = "start-at",
       .kind = K::Value,
       .value = V::Text,
       .value_name = "N|NAME",
       .help = "Open at item N (1-based), or the first file whose name matches"},
      {.id = "new_window",
       .long_name = "new-window",
       .help = rk::platform::texts::kNewWindowHelp,
       .hidden = true},
      {.id = "rk_open",
       .long_name = "rk-open",
       .kind = K::Value,
       .value = V::Path,
       .value_name = "PATH",
       .help = "Hidden macOS back-compat: the pre-CLI launch flag (`open … --args --rk-open "
               "<path>`), kept working because a bare path in `argv[1]` triggers AppKit's "
               "document-open machinery (the windowless-WindowGroup gotcha) — a `--`-prefixed "
               "form dodges it. Folded into the positional paths by [`Cli::launch_paths`]",
       .hidden = true},
      {.id = "metrics",
       .long_name = "metrics",
       .help = "Print per-stage decode/timing report on exit (dev)",
       .hidden = true},
  };
  return command;
}

// The static is initialised by the first call, and C++ makes that safe even with several threads.
// Later calls return the same string, so the reference stays valid.
const std::string& cli_about() {
  static const std::string about = [] {
    // A copy, because the constant keeps its capital for the command's own about text.
    std::string description(kDescription);
    // The empty check guards the index. Only ASCII capitals are changed, by plain arithmetic that
    // does not depend on the locale: 'A' - 'A' + 'a' gives 'a', so "An ultra-fast" becomes "an
    // ultra-fast".
    if (!description.empty() && description[0] >= 'A' && description[0] <= 'Z') {
      description[0] = static_cast<char>(description[0] - 'A' + 'a');
    }
    // The dash is a multi-byte UTF-8 character, so the length in bytes is greater than the number
    // of characters shown.
    return fmt::format("{} — {}", rk::platform::kProductName, description);
  }();
  return about;
}

// Kept apart from the command's own table because these two end the program instead of storing a
// value, and so have no field in Cli. The short names differ in case: 'h' for help, but a capital
// 'V' for version. As the vector is static, pointers to its entries stay valid after the call.
const std::vector<ArgDef>& builtin_args() {
  static const std::vector<ArgDef> args = {
      {.id = "help",
       .long_name = "help",
       .short_name = 'h',
       .kind = ArgKind::Help,
       .help = "Print help"},
      {.id = "version",
       .long_name = "version",
       .short_name = 'V',
       .kind = ArgKind::Version,
       .help = "Print version"},
  };
  return args;
}

}  // namespace rk::cli
