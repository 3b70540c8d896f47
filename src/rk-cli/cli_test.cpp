/*
 * Checks how launch options are interpreted after parsing: start positions, slideshow limits,
 * overrides and the words that name the given options. Most tests fill a Cli by hand, which
 * isolates the conversion and allows states the parser would not produce. The last one sends
 * argument lists through the parser and cli_from_matches, so it also covers the definitions in
 * cli_command.
 */
#include "rk-cli/cli.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rk-cli/command.h"

namespace rk::cli {
namespace {

// The cases sit on both sides of each rule: the largest 64-bit number is still a position, while a
// longer one is a name. The bytes C2 A0 are a no-break space in UTF-8, so trimming must go beyond
// ASCII blanks. The literal is split before the 7 because a hex escape would otherwise swallow
// that digit.
TEST(CliTest, StartAtPositionsAndNames) {
  const std::pair<std::string_view, StartAt> cases[] = {
      {"0", StartAtIndex{0}},
      {"1", StartAtIndex{1}},
      {"100", StartAtIndex{100}},
      {"+5", StartAtIndex{5}},
      {" 7 ", StartAtIndex{7}},
      {"\xC2\xA0"
       "7",
       StartAtIndex{7}},
      {"18446744073709551615", StartAtIndex{18446744073709551615ull}},
      {"-5", StartAtName{"-5"}},
      {"5x", StartAtName{"5x"}},
      {"+", StartAtName{"+"}},
      {"-", StartAtName{"-"}},
      {"++5", StartAtName{"++5"}},
      {"5 5", StartAtName{"5 5"}},
      {"", StartAtName{""}},
      {"  ", StartAtName{""}},
      {"123456789012345678901", StartAtName{"123456789012345678901"}},  // beyond 64 bits
      {" IMG_0001.JPG ", StartAtName{"IMG_0001.JPG"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_start_at(text), expected) << text;
}

// Covers both bounds, values past them, both infinities and NaN, which no ordinary comparison
// would catch.
TEST(CliTest, SlideshowSecondsAreLimited) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> cases[] = {{0, 0.1},    {61, 60},  {inf, 60},  {nan, 0.1},
                                             {-inf, 0.1}, {-3, 0.1}, {2.5, 2.5}, {60, 60}};
  for (const auto& [given, limited] : cases) {
    Cli cli;
    cli.slideshow = SlideshowArg{given};
    // Comparing the optional with a plain value also fails when no slideshow was set at all.
    EXPECT_EQ(cli.to_overrides().slideshow, SlideshowStart{limited}) << given;
  }
  // Given without seconds: the override must be present but carry only the defaults.
  Cli saved_interval;
  saved_interval.slideshow = SlideshowArg{};
  EXPECT_EQ(saved_interval.to_overrides().slideshow, SlideshowStart{});
}

TEST(CliTest, OverridesMapThemeMuteAndCopies) {
  Cli cli;
  // A fresh record must leave the theme unset, so that "not given" stays distinguishable from a
  // chosen theme.
  EXPECT_EQ(cli.to_overrides().theme, std::nullopt);
  EXPECT_EQ(cli.to_overrides().mute, std::nullopt);  // never false
  cli.theme = CliTheme::System;
  EXPECT_EQ(cli.to_overrides().theme, kThemeSystem);
  cli.theme = CliTheme::Light;
  EXPECT_EQ(cli.to_overrides().theme, kThemeLight);
  cli.theme = CliTheme::Dark;
  EXPECT_EQ(cli.to_overrides().theme, kThemeDark);

  cli.mute = cli.details = cli.folders = cli.shuffle = cli.reverse = cli.new_window = cli.metrics =
      true;
  cli.scale = ScaleMode::Fill;
  cli.start_at = "+5";
  const ViewerOverrides overrides = cli.to_overrides();
  EXPECT_EQ(overrides.mute, true);
  EXPECT_TRUE(overrides.details && overrides.folders && overrides.shuffle && overrides.reverse &&
              overrides.new_window && overrides.metrics);
  EXPECT_EQ(overrides.scale, ScaleMode::Fill);
  // The index is wrapped in StartAt first, so that the comparison is made with the variant type
  // the override holds.
  EXPECT_EQ(overrides.start_at, StartAt{StartAtIndex{5}});
  // None of the options set above touches the window pair, so it has to stay empty.
  EXPECT_EQ(overrides.windowed, std::nullopt);
}

// Both flags are set by hand here, as the parser lets a later flag of a pair switch its partner
// off. The info pair has only its negative flag set, which must give false and not an empty value.
TEST(CliTest, FirstNamedFlagOfAPairWinsWhenBothAreSet) {
  Cli cli;
  cli.windowed = cli.fullscreen = true;
  cli.no_info = true;
  EXPECT_EQ(cli.to_overrides().windowed, true);
  EXPECT_EQ(cli.to_overrides().show_info, false);
}

// What a forwarded launch names as left behind: every option given, by its long name, with its
// value, in definition order; paths (--rk-open among them) are not options.
TEST(CliTest, OptionWordsNameEveryOptionGiven) {
  // The lists hold no program name, so the first word is already an argument. Expected words
  // follow definition order, not typing order: "-r" is typed last yet comes first. "-w -f" yields
  // only "--fullscreen", as the later flag wins, and "0.5m" returns as 30 seconds.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> words;
  } cases[] = {
      {{"a.png", "b.png"}, {}},
      {{"--rk-open", "c.png", "a.png"}, {}},
      {{"a.png", "--start-at", "3", "-f"}, {"--fullscreen", "--start-at 3"}},
      {{"-w", "-f", "--no-info", "--info"}, {"--fullscreen", "--info"}},
      {{"--slideshow", "--shuffle", "--reverse", "--mute", "--metrics"},
       {"--slideshow", "--shuffle", "--reverse", "--mute", "--metrics"}},
      {{"--slideshow=0.5m", "--scale", "fill", "--theme=dark", "--start-at=-5", "-r"},
       {"--recursive", "--slideshow=30", "--scale fill", "--theme dark", "--start-at=-5"}},
      {{"--no-recursive", "--details", "--folders", "--new-window"},
       {"--no-recursive", "--details", "--folders", "--new-window"}},
  };
  for (const auto& c : cases) {
    const auto matches = parse_args(cli_command(), c.args);
    // Must stop the test on failure, because the result is dereferenced next. Each case needs at
    // least one argument for front() to be valid.
    ASSERT_TRUE(matches) << c.args.front();
    const auto cli = cli_from_matches(*matches);
    ASSERT_TRUE(cli);
    EXPECT_EQ(cli->option_words(), c.words) << c.args.front();
  }
}

}  // namespace
}  // namespace rk::cli
