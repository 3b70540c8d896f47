/*
 * Feeds argument lists through the real command definition and compares the resulting options, or
 * the error text, with what is expected. Most tests cover both parsing and the conversion of the
 * matches into a Cli, through one helper for input that must succeed and one for input that must
 * fail. Many messages are compared in full, so a change to the wording, an option's name or its
 * accepted words shows up here. Help, version and the conversion of empty matches bypass these
 * helpers.
 */
#include "rk-cli/arg_parser.h"

#include <gtest/gtest.h>

#include "rk-cli/cli.h"

namespace rk::cli {
namespace {

// Runs both stages and returns the error of whichever fails first, so callers need not tell them
// apart.
std::expected<Cli, CliError> parse(std::vector<std::string> args) {
  const Command command = cli_command();
  auto matches = parse_args(command, args);
  if (!matches) return std::unexpected(matches.error());
  return cli_from_matches(*matches);
}

// For input that must be accepted. A failure is recorded with its message, and a default Cli lets
// the test carry on.
Cli parsed(std::vector<std::string> args) {
  auto cli = parse(args);
  EXPECT_TRUE(cli) << (cli ? "" : cli.error().text().plain());
  return cli ? *cli : Cli{};
}

// For input that must be refused: usage errors exit with code 2 and do not go to standard output.
// If the parse succeeds after all, it returns early, because there is no error to read.
std::string error_text(std::vector<std::string> args) {
  auto cli = parse(args);
  EXPECT_FALSE(cli);
  if (cli) return {};
  EXPECT_EQ(cli.error().exit_code(), 2);
  EXPECT_FALSE(cli.error().to_stdout());
  return cli.error().text().plain();
}

using Paths = std::vector<std::filesystem::path>;

TEST(ArgParserTest, NoArgumentsGiveNothing) {
  const Cli cli = parsed({});
  EXPECT_TRUE(cli.paths.empty());
  // With nothing given, both flags of a pair read false, and that must leave the setting alone
  // rather than override it with false.
  EXPECT_EQ(cli.to_overrides(), ViewerOverrides{});
}

TEST(ArgParserTest, SlideshowTakesAValueOnlyWhenJoined) {
  // Two levels are told apart: slideshow itself says whether the option was given, seconds whether
  // it came with a value.
  EXPECT_EQ(parsed({"--slideshow"}).slideshow->seconds, std::nullopt);
  // Half a minute becomes 30 seconds, the unit may be upper case, and spaces around the number are
  // ignored. Negative and large numbers come through unchanged, so parsing sets no range.
  for (const auto& [arg, seconds] :
       std::vector<std::pair<std::string, double>>{{"--slideshow=5", 5},
                                                   {"--slideshow=5s", 5},
                                                   {"--slideshow=5S", 5},
                                                   {"--slideshow=0.5m", 30},
                                                   {"--slideshow= 5 ", 5},
                                                   {"--slideshow=-3", -3},
                                                   {"--slideshow=1000", 1000}}) {
    EXPECT_EQ(parsed({arg}).slideshow->seconds, seconds) << arg;
  }
  // A separate value is a path to open.
  const Cli separate = parsed({"--slideshow", "5"});
  EXPECT_EQ(separate.slideshow->seconds, std::nullopt);
  EXPECT_EQ(separate.paths, Paths{"5"});
  EXPECT_FALSE(parsed({}).slideshow);
}

TEST(ArgParserTest, BadDurationsQuoteTheValueAsTyped) {
  // In order: no text, a unit without a number, an unknown unit, a space before the unit, and two
  // units in one value.
  for (const std::string value : {"", "m", "5ms", "5 s", "1m30s"}) {
    EXPECT_EQ(error_text({"--slideshow=" + value, "x"}),
              "error: invalid value '" + value + "' for '--slideshow[=<SECS>]': not a duration: '" +
                  value +
                  "' (seconds, or a unit: 3s, 0.5m)\n\nFor more information, try '--help'.\n");
  }
}

TEST(ArgParserTest, ScaleAndThemeWordsAreCaseSensitive) {
  EXPECT_EQ(parsed({"--scale", "original"}).scale, ScaleMode::Original);
  EXPECT_EQ(parsed({"--theme=dark"}).theme, CliTheme::Dark);
  // "fil" is close enough to "fill" to earn a tip, while "DARK" below gets none although it
  // differs from "dark" only in case.
  EXPECT_EQ(error_text({"--scale", "fil"}),
            "error: invalid value 'fil' for '--scale <fit|fill|original>'\n"
            "  [possible values: fit, fill, original]\n\n"
            "  tip: a similar value exists: 'fill'\n\n"
            "For more information, try '--help'.\n");
  EXPECT_EQ(error_text({"--theme", "DARK"}),
            "error: invalid value 'DARK' for '--theme <light|dark|system>'\n"
            "  [possible values: light, dark, system]\n\n"
            "For more information, try '--help'.\n");
  EXPECT_NE(error_text({"--scale", "Fit"}).find("invalid value 'Fit'"), std::string::npos);
}

TEST(ArgParserTest, MissingValues) {
  const std::string scale_missing =
      "error: a value is required for '--scale <fit|fill|original>' but none was supplied\n"
      "  [possible values: fit, fill, original]\n\n"
      "For more information, try '--help'.\n";
  // The value is missing in three ways: the arguments end, a known option follows, or "--"
  // follows. In the last case "fit" is not taken as the value.
  EXPECT_EQ(error_text({"--scale"}), scale_missing);
  EXPECT_EQ(error_text({"--scale", "--info"}), scale_missing);
  EXPECT_EQ(error_text({"--scale", "--", "fit"}), scale_missing);
  // --start-at takes free text, so its message has no list of possible values.
  EXPECT_EQ(error_text({"--start-at", "-w"}),
            "error: a value is required for '--start-at <N|NAME>' but none was supplied\n\n"
            "For more information, try '--help'.\n");
  // A value that begins with a hyphen must be joined with "=".
  EXPECT_EQ(error_text({"--start-at", "-5"}),
            "error: unexpected argument '-5' found\n\n"
            "  tip: to pass '-5' as a value, use '-- -5'\n\n"
            "Usage: lumora [OPTIONS] [PATH]...\n\n"
            "For more information, try '--help'.\n");
  // A joined value is not examined for a leading dash, and a lone "-" is not an option, so it also
  // works as a separate value.
  EXPECT_EQ(parsed({"--start-at=-5"}).start_at, "-5");
  EXPECT_EQ(parsed({"--start-at", "-"}).start_at, "-");
}

TEST(ArgParserTest, UnknownArgumentsAndValuesOfFlags) {
  EXPECT_EQ(error_text({"--bogus"}),
            "error: unexpected argument '--bogus' found\n\n"
            "  tip: to pass '--bogus' as a value, use '-- --bogus'\n\n"
            "Usage: lumora [OPTIONS] [PATH]...\n\n"
            "For more information, try '--help'.\n");
  // The part from "=" on is cut off before the lookup, so the message and the search for a similar
  // name use "--windowd" alone.
  EXPECT_EQ(error_text({"--windowd=1"}),
            "error: unexpected argument '--windowd' found\n\n"
            "  tip: a similar argument exists: '--windowed'\n\n"
            "Usage: lumora [OPTIONS] [PATH]...\n\n"
            "For more information, try '--help'.\n");
  // The w is accepted and only the x is named. The 38 characters are the message's first line with
  // its line break.
  EXPECT_EQ(error_text({"-wx"}).substr(0, 38), "error: unexpected argument '-x' found\n");
  EXPECT_EQ(error_text({"--windowed=yes"}),
            "error: unexpected value 'yes' for '--windowed' found; no more were expected\n\n"
            "Usage: lumora [OPTIONS] [PATH]...\n\n"
            "For more information, try '--help'.\n");
}

TEST(ArgParserTest, LaterMemberOfAPairWins) {
  const Cli wf = parsed({"-w", "-f"});
  EXPECT_FALSE(wf.windowed);
  EXPECT_TRUE(wf.fullscreen);
  // The override is an explicit false here, not unset: -f erased windowed, and its partner is on.
  EXPECT_EQ(wf.to_overrides().windowed, false);
  EXPECT_EQ(parsed({"-f", "-w"}).to_overrides().windowed, true);
  EXPECT_EQ(parsed({"-fw"}).to_overrides().windowed, true);
  EXPECT_EQ(parsed({"--no-info", "--info"}).to_overrides().show_info, true);
  EXPECT_EQ(parsed({"--info", "--no-info"}).to_overrides().show_info, false);
  // The last of the three decides, even though the same setting was already switched on and off
  // again.
  EXPECT_EQ(parsed({"--recursive", "--no-recursive", "-r"}).to_overrides().recursive, true);
  EXPECT_EQ(parsed({"--no-recursive"}).to_overrides().recursive, false);
  // Repeating a flag is not an error.
  EXPECT_EQ(parsed({"-w", "-w"}).to_overrides().windowed, true);
}

TEST(ArgParserTest, LaterValuesReplaceEarlierOnes) {
  EXPECT_EQ(parsed({"--scale", "fit", "--scale", "fill"}).scale, ScaleMode::Fill);
  EXPECT_EQ(parsed({"--start-at", "3", "--start-at=b.jpg"}).start_at, "b.jpg");
  // The later occurrence without a value also clears the 3 given before.
  EXPECT_EQ(parsed({"--slideshow=3", "--slideshow"}).slideshow->seconds, std::nullopt);
}

TEST(ArgParserTest, HiddenOptionsAreAccepted) {
  const Cli cli = parsed({"a", "--new-window", "--rk-open", "c", "--metrics", "b"});
  EXPECT_TRUE(cli.new_window);
  EXPECT_TRUE(cli.metrics);
  // The path from --rk-open comes after the positional ones, although it stood between them on the
  // command line.
  EXPECT_EQ(cli.launch_paths(), (Paths{"a", "b", "c"}));
}

TEST(ArgParserTest, PathsKeepTheirBytesAndFollowDoubleDash) {
  // A lone E9 byte is not valid UTF-8, yet a path keeps it. "-" and the empty string are paths as
  // well, and after "--" so are words that look like options.
  const Cli cli = parsed({"caf\xE9.jpg", "-", "", "--", "-w", "--scale"});
  EXPECT_EQ(cli.paths, (Paths{"caf\xE9.jpg", "-", "", "-w", "--scale"}));
  EXPECT_FALSE(cli.windowed);
  // The same bytes are refused for an option that holds text, but accepted below for one that
  // holds a path.
  const std::string invalid_utf8 = error_text({"--start-at", "caf\xE9"});
  EXPECT_EQ(invalid_utf8,
            "error: invalid UTF-8 was detected in one or more arguments\n\n"
            "Usage: lumora [OPTIONS] [PATH]...\n\n"
            "For more information, try '--help'.\n");
  EXPECT_EQ(parsed({"--rk-open=caf\xE9"}).rk_open, std::filesystem::path("caf\xE9"));
}

TEST(ArgParserTest, HelpAndVersionEndTheParseWithCodeZero) {
  const Command command = cli_command();
  // In "-wh --bogus" help ends the parse before the unknown option is reached; in "x -V" a path
  // before the version request does no harm.
  const std::pair<std::vector<std::string>, CliErrorKind> cases[] = {
      {{"-h"}, CliErrorKind::DisplayHelp},
      {{"--help"}, CliErrorKind::DisplayHelp},
      {{"-wh", "--bogus"}, CliErrorKind::DisplayHelp},
      {{"x", "-V"}, CliErrorKind::DisplayVersion},
      {{"--version"}, CliErrorKind::DisplayVersion},
  };
  for (const auto& [args, kind] : cases) {
    // Calls the parser directly, because error_text expects exit code 2 and no output to stdout,
    // the opposite of what holds here.
    auto matches = parse_args(command, args);
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error().kind(), kind);
    EXPECT_EQ(matches.error().exit_code(), 0);
    EXPECT_TRUE(matches.error().to_stdout());
  }
  // What comes first decides: an error before the help request is reported.
  auto error_first = parse_args(command, std::vector<std::string>{"--bogus", "-h"});
  EXPECT_EQ(error_first.error().kind(), CliErrorKind::UnknownArgument);
}

TEST(ArgParserTest, MissingFlagValueIsReportedById) {
  Matches matches;  // as if the parser had supplied nothing at all
  // The conversion counts on the parser having filled in the flags that were not given. An empty
  // result therefore fails at windowed, named by its id without dashes.
  const auto cli = cli_from_matches(matches);
  ASSERT_FALSE(cli);
  EXPECT_EQ(cli.error().kind(), CliErrorKind::MissingRequiredArgument);
  EXPECT_EQ(cli.error().text().plain(),
            "error: the following required argument was not provided: windowed\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace
}  // namespace rk::cli
