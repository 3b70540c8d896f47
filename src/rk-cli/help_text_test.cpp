/*
 * Checks the help page as a whole against two literal pages, one on each side of the 40 percent
 * rule, and then its details: colours, hidden arguments, the version line and the word wrap. The
 * page tests build their command through completed_command, so the expected texts depend on the
 * real argument table as well as on the layout code. Changing an option's name or help text
 * therefore means changing both pages.
 */
#include "rk-cli/help_text.h"

#include <gtest/gtest.h>

namespace rk::cli {
namespace {

// Fills in the name, version and description on a local Command, with fixed values so that the
// expected texts stay the same from one build to the next.
Command completed_command() {
  Command command = cli_command();
  command.display_name = "Lumora Viewer";
  command.version = "0.3.1 (50775079)";
  command.about = cli_about();
  return command;
}

// The raw string starts right after the parenthesis, so the page has no leading line feed, and the
// line break before the closing parenthesis is the single one that ends the page. Blanks inside it
// count exactly.
constexpr std::string_view kHelp100 = R"(Lumora Viewer — an ultra-fast image and video viewer

Usage: lumora [OPTIONS] [PATH]...

Arguments:
  [PATH]...  Image files, a folder, or an archive (.zip / .7z) to open. With no path, Lumora Viewer
             opens empty

Options:
  -w, --windowed                   Start in a window (this launch only)
  -f, --fullscreen                 Start borderless-fullscreen (this launch only)
  -r, --recursive                  Open folders recursively (include subfolders)
      --no-recursive               Open the folder flat (top level only)
      --info                       Show the info line on launch
      --no-info                    Hide the info line on launch
      --details                    Open the image details (Inspector) panel on launch
      --folders                    Open the folder tree panel on launch
      --slideshow[=<SECS>]         Start a slideshow, optionally at a per-slide interval: seconds by
                                   default, or with a unit suffix (e.g. --slideshow, --slideshow=5,
                                   --slideshow=3s, --slideshow=0.5m). Out-of-range values are
                                   clamped to 0.1..60 seconds
      --shuffle                    Navigate in the precomputed random (shuffle) order
      --reverse                    Play backward. Combine with --shuffle for reverse shuffle
      --scale <fit|fill|original>  Initial scale mode
      --theme <light|dark|system>  Light / dark theme for this launch
      --mute                       Mute Live Photo audio
      --start-at <N|NAME>          Open at item N (1-based), or the first file whose name matches
  -h, --help                       Print help
  -V, --version                    Print version

EXAMPLES:
  lumora ~/Photos
  lumora ~/Photos --slideshow=3s --shuffle
  lumora album.zip --fullscreen --scale fill
  lumora ~/Photos --reverse --start-at 100
)";

// The option names take 35 of 100 columns, which is 0.35, so the help stays beside them and wraps
// at 65. The first line of the slideshow help is exactly 65 columns long and shows that a full
// line is still allowed. The section of positionals has its own column: 9 for "[PATH]..." plus 4
// blanks, so its help starts at 13.
TEST(HelpTextTest, HelpPageAtFullWidth) {
  const StyledText help = render_help(completed_command(), 100);
  EXPECT_EQ(help.plain(), kHelp100);
}

// Below a width where the names take more than 40 percent, every help text moves to its own line.
constexpr std::string_view kHelp80 = R"(Lumora Viewer — an ultra-fast image and video viewer

Usage: lumora [OPTIONS] [PATH]...

Arguments:
  [PATH]...  Image files, a folder, or an archive (.zip / .7z) to open. With no
             path, Lumora Viewer opens empty

Options:
  -w, --windowed
          Start in a window (this launch only)
  -f, --fullscreen
          Start borderless-fullscreen (this launch only)
  -r, --recursive
          Open folders recursively (include subfolders)
      --no-recursive
          Open the folder flat (top level only)
      --info
          Show the info line on launch
      --no-info
          Hide the info line on launch
      --details
          Open the image details (Inspector) panel on launch
      --folders
          Open the folder tree panel on launch
      --slideshow[=<SECS>]
          Start a slideshow, optionally at a per-slide interval: seconds by
          default, or with a unit suffix (e.g. --slideshow, --slideshow=5,
          --slideshow=3s, --slideshow=0.5m). Out-of-range values are clamped to
          0.1..60 seconds
      --shuffle
          Navigate in the precomputed random (shuffle) order
      --reverse
          Play backward. Combine with --shuffle for reverse shuffle
      --scale <fit|fill|original>
          Initial scale mode
      --theme <light|dark|system>
          Light / dark theme for this launch
      --mute
          Mute Live Photo audio
      --start-at <N|NAME>
          Open at item N (1-based), or the first file whose name matches
  -h, --help
          Print help
  -V, --version
          Print version

EXAMPLES:
  lumora ~/Photos
  lumora ~/Photos --slideshow=3s --shuffle
  lumora album.zip --fullscreen --scale fill
  lumora ~/Photos --reverse --start-at 100
)";

// Here 35 of 80 columns is 0.4375 and the slideshow help is longer than the remaining 45, so every
// option's help moves down, even a short one such as "Print help". It then starts at column 10 and
// wraps at 70. The choice is made per section: the positionals take only 13 of 80 columns and keep
// their help beside the name.
TEST(HelpTextTest, NarrowTerminalPutsHelpOnTheNextLine) {
  EXPECT_EQ(render_help(completed_command(), 80).plain(), kHelp80);
}

// Looks for fragments rather than comparing the page, since the layout is covered by the
// plain-text tests.
TEST(HelpTextTest, ColourMarksHeadingsNamesAndPlaceholders) {
  const std::string ansi = render_help(completed_command(), 100).ansi();
  // Each styled piece closes with a reset before the plain blank that follows, so the blanks
  // between pieces carry no colour.
  EXPECT_NE(ansi.find("\x1b[1m\x1b[93mUsage:\x1b[0m \x1b[96mlumora\x1b[0m "
                      "\x1b[92m[OPTIONS]\x1b[0m \x1b[92m[PATH]...\x1b[0m"),
            std::string::npos);
  EXPECT_NE(ansi.find("\x1b[1m\x1b[93mOptions:\x1b[0m"), std::string::npos);
  // The blank before the value name belongs to the placeholder piece, so it comes after the green
  // escape and not before it.
  EXPECT_NE(ansi.find("\x1b[96m--scale\x1b[0m\x1b[92m <fit|fill|original>\x1b[0m"),
            std::string::npos);
  // The short and the long name are two separate literal pieces, because the plain ", " between
  // them keeps them from being merged.
  EXPECT_NE(ansi.find("  \x1b[96m-w\x1b[0m, \x1b[96m--windowed\x1b[0m"), std::string::npos);
}

// The help page contains the usage line, so one search covers both. The words are searched without
// their dashes, which also catches a mention inside another option's help text.
TEST(HelpTextTest, HiddenArgumentsStayOutOfHelpAndUsage) {
  const std::string help = render_help(completed_command(), 100).plain();
  for (const char* hidden : {"new-window", "rk-open", "metrics"}) {
    EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;
  }
}

TEST(HelpTextTest, VersionLineAndAbout) {
  EXPECT_EQ(render_version(completed_command()), "Lumora Viewer 0.3.1 (50775079)\n");
  EXPECT_EQ(cli_about(), "Lumora Viewer \xE2\x80\x94 an ultra-fast image and video viewer");
  // Comparing addresses requires that repeated calls return a reference to the same object, not
  // merely equal texts.
  EXPECT_EQ(&cli_about(), &cli_about());
}

// The cases sit on the limits of the wrap. Width 5 just holds "aa bb" and width 4 does not;
// "longword" overflows width 3 without an empty line before it. With an indent of two, "aaa bb"
// breaks at width 4 and only the new line is indented; a text that fits gets no indent at all.
TEST(HelpTextTest, WrapsGreedilyAtBlanks) {
  EXPECT_EQ(wrap_text("aa bb cc", 5), "aa bb\ncc");
  EXPECT_EQ(wrap_text("aa bb cc", 4), "aa\nbb\ncc");
  EXPECT_EQ(wrap_text("aa bb", 5, "  "), "aa bb");
  EXPECT_EQ(wrap_text("aaa bb", 4, "  "), "aaa\n  bb");
  EXPECT_EQ(wrap_text("longword x", 3), "longword\nx");
  EXPECT_EQ(wrap_text("a\n  b c", 3), "a\n  b\nc");  // leading blanks count on the line
  EXPECT_EQ(wrap_text("x \xE2\x80\x94 y", 3), "x \xE2\x80\x94\ny");  // a dash is one column
}

}  // namespace
}  // namespace rk::cli
