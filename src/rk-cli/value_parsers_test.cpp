/*
 * Runs the value parsers over tables of accepted and rejected texts. The durations cover units,
 * signs, exponents and special numbers; the rejections also compare the full error message.
 */
#include "rk-cli/value_parsers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rk::cli {
namespace {

TEST(ParseDurationTest, AcceptsSecondsAndUnits) {
  const double inf = std::numeric_limits<double>::infinity();
  // "1e400" overflows to infinity and "infm" multiplies infinity by 60, so both must compare equal
  // to inf.
  const std::pair<std::string_view, double> cases[] = {
      {"5", 5},       {"5s", 5},         {"5S", 5},      {"0.5m", 30},   {"0.5M", 30},
      {" 5 ", 5},     {"\t3s\n", 3},     {"-3", -3},     {"1000", 1000}, {"inf", inf},
      {"-inf", -inf}, {"Infinity", inf}, {"+2.5", 2.5},  {".5", 0.5},    {"5.", 5},
      {"1e3s", 1000}, {"2E-1", 0.2},     {"1e400", inf}, {"0", 0},       {"infm", inf},
  };
  for (const auto& [text, seconds] : cases) {
    const auto parsed = parse_duration(text);
    // The assertion stops the test before the value is read, since dereferencing a failed result
    // is undefined.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, seconds) << text;
  }
  // Kept out of the table because NaN compares unequal even to itself.
  const auto nan = parse_duration("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ParseDurationTest, RejectsWithTheTextAsTyped) {
  // Each text breaks a different point of the syntax: a unit without a number, two units, a blank
  // before the unit, a missing exponent digit, hexadecimal, a second sign, a comma, or extra text
  // after "nan".
  for (const std::string_view text : {"", "m", "s", "5ms", "5 s", "1m30s", "abc", "0x10", "1e",
                                      "e5", ".", "+", "5 m", "--5", "1,5", "nan(1)"}) {
    const auto parsed = parse_duration(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(),
              "not a duration: '" + std::string(text) + "' (seconds, or a unit: 3s, 0.5m)");
  }
  // The outer blanks are trimmed for parsing but must still appear in the message; the blank
  // before the unit is what makes it fail.
  EXPECT_EQ(parse_duration(" 5 s ").error(),
            "not a duration: ' 5 s ' (seconds, or a unit: 3s, 0.5m)");
}

TEST(ParseWordsTest, ExactLowerCaseWordsOnly) {
  EXPECT_EQ(parse_scale("fit"), ScaleMode::Fit);
  EXPECT_EQ(parse_scale("fill"), ScaleMode::Fill);
  EXPECT_EQ(parse_scale("original"), ScaleMode::Original);
  EXPECT_EQ(parse_theme("light"), CliTheme::Light);
  EXPECT_EQ(parse_theme("dark"), CliTheme::Dark);
  EXPECT_EQ(parse_theme("system"), CliTheme::System);
  // Unlike durations, words are not trimmed, and a prefix such as "fil" is not completed.
  for (const std::string_view text : {"Fit", "FILL", " fit", "fil", ""}) {
    EXPECT_FALSE(parse_scale(text)) << text;
  }
  EXPECT_FALSE(parse_theme("DARK"));
}

}  // namespace
}  // namespace rk::cli
