/*
 * Checks the context read from names and EXIF fields, its line form, the GPS parser and the prompt
 * built from a context, mainly with tables of inputs and expected results. The tests of names,
 * dates, cameras and locations go through describe_context, because the readers behind it are
 * local to their source file. An absent result is written as std::nullopt, and comparing optionals
 * keeps it distinct from empty text. The last tests cover how a context enters the built-in prompt
 * or a template.
 */
#include "rk-app-core/text/describe_context.h"

#include <gtest/gtest.h>

#include "rk-app-core/text/describe_prompt.h"

namespace rk::app {
namespace {

// Runs the whole of describe_context with a fixed name, so a date case needs to give only its EXIF
// fields.
std::optional<std::string> taken(std::vector<std::pair<std::string, std::string>> exif) {
  return describe_context("a.jpg", exif).datetime;
}

TEST(DescribeContext, FileNameAndFolderFromTheItemName) {
  struct Case {
    const char* name;
    std::optional<std::string> filename, folder;
  };
  // Both separators may occur in one name: the second case splits into trips, 2021, beach and
  // IMG_7.jpg once "." is dropped. In the fourth, ".." stays a piece and so becomes the folder.
  const Case cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG", std::nullopt},
      {"trips/2021\\beach/./IMG_7.jpg", "IMG_7.jpg", "beach"},
      {"/photos//x.png/", "x.png", "photos"},
      {"a/../b.png", "b.png", ".."},
      {"/\\/./", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DescribeContext context = describe_context(c.name, {});
    EXPECT_EQ(context.filename, c.filename) << c.name;
    EXPECT_EQ(context.folder, c.folder) << c.name;
  }
}

TEST(DescribeContext, DatesAndTimes) {
  using Exif = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Exif exif;
    std::optional<std::string> datetime;
  };
  // "1970:01:01 00:00" has no seconds; they count as 0, which makes it midnight and drops the
  // date. One second past midnight is enough to keep 2000:01:01. Where DateTime occurs twice, the
  // first one wins.
  const Case cases[] = {
      {{{"DateTimeOriginal", "2021:07:04 18:30:05"}}, "2021-07-04 18:30:05"},
      {{{"DateTimeOriginal", " 2021-07-04T18:30:05.250 "}}, "2021-07-04 18:30:05"},
      {{{"datetimeoriginal", "2021/7/4"}}, "2021-07-04 00:00:00"},
      {{{"DateTimeOriginal", "2000:01:01 00:00:00"}}, std::nullopt},  // a clock never set
      {{{"DateTimeOriginal", "2000:01:01 00:00:01"}}, "2000-01-01 00:00:01"},
      {{{"DateTimeOriginal", "1980:01:01"}}, std::nullopt},
      {{{"DateTimeOriginal", "1970:01:01 00:00"}}, std::nullopt},
      {{{"DateTimeOriginal", "+2019:+3:09 7:5"}}, "2019-03-09 07:05:00"},
      {{{"DateTimeOriginal", "2019:13:01 10:00:00"}}, std::nullopt},
      {{{"DateTimeOriginal", "0:01:02 10:00:00"}}, std::nullopt},
      {{{"DateTimeOriginal", "2019:02:31 xx:61:99"}}, "2019-02-31 00:61:99"},  // not range-checked
      {{{"DateTimeOriginal", "2019:02"}}, std::nullopt},
      {{{"DateTimeOriginal", "2019:-2:01"}}, std::nullopt},
      // An empty original falls back to DateTime; an unreadable one does not.
      {{{"DateTimeOriginal", "  "}, {"DateTime", "2020:05:06 07:08:09"}}, "2020-05-06 07:08:09"},
      {{{"DateTimeOriginal", "garbage"}, {"DateTime", "2020:05:06 07:08:09"}}, std::nullopt},
      {{{"DateTime", "2020:05:06 07:08:09"}, {"DateTime", "1999:01:01 00:00:00"}},
       "2020-05-06 07:08:09"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The first field's text labels a failure. The last case has no fields, so the check for empty
    // must come before the index.
    EXPECT_EQ(taken(c.exif), c.datetime) << (c.exif.empty() ? "" : c.exif[0].second);
  }
}

TEST(DescribeContext, CameraAndLens) {
  using Exif = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Exif exif;
    std::optional<std::string> camera;
  };
  // An empty Model leaves the make alone, and an empty LensModel gives way to LensSpecification.
  // The lens "back camera" is already part of its model text, so it is not added again.
  const Case cases[] = {
      {{{"Make", "NIKON CORPORATION"}, {"Model", "nikon D750"}}, "nikon D750"},
      {{{"Make", "Canon"}, {"Model", "EOS R5"}}, "Canon EOS R5"},
      {{{"Model", " iPhone 12 "}}, "iPhone 12"},
      {{{"Make", "FUJIFILM"}, {"Model", ""}}, "FUJIFILM"},
      {{{"Make", "Canon"}, {"Model", "Canon EOS R5"}, {"LensModel", "RF24-105mm F4 L IS USM"}},
       "Canon EOS R5, RF24-105mm F4 L IS USM lens"},
      {{{"Model", "iPhone 12 back camera"}, {"LensModel", "back camera"}}, "iPhone 12 back camera"},
      {{{"Model", "X100V"}, {"LensModel", ""}, {"LensSpecification", "23 mm"}},
       "X100V, 23 mm lens"},
      {{{"LensModel", "50 mm"}}, std::nullopt},  // no camera: no lens either
  };
  for (const Case& c : cases) EXPECT_EQ(describe_context("a.jpg", c.exif).camera, c.camera);
}

TEST(DescribeContext, LocationInDecimalDegreesOrTheRawTexts) {
  using Exif = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Exif exif;
    std::optional<std::string> location;
  };
  // 151 deg 12 min 36 sec is 151 + 0.2 + 0.01 = 151.21, and 0 deg 7.5 min is 7.5 / 60 = 0.125,
  // negative for "w". In the raw forms a missing reference still leaves its space, as in "10 , 200
  // E".
  const Case cases[] = {
      {{{"GPSLatitude", "33 deg 51 min 54 sec"},
        {"GPSLatitudeRef", "S"},
        {"GPSLongitude", "151 deg 12 min 36 sec"},
        {"GPSLongitudeRef", "E"}},
       "-33.86500, 151.21000"},
      {{{"GPSLatitude", "33deg 51' 54.00\""},
        {"GPSLatitudeRef", " s "},
        {"GPSLongitude", "0 deg 7.5 min"},
        {"GPSLongitudeRef", "w"}},
       "-33.86500, -0.12500"},
      // A first number with its own minus sign is turned once more by "S".
      {{{"GPSLatitude", "-10.5"}, {"GPSLatitudeRef", "S"}, {"GPSLongitude", "20"}},
       "10.50000, 20.00000"},
      // Out of range: a latitude above 90 or a longitude above 180 gives the raw texts.
      {{{"GPSLatitude", "95 deg"}, {"GPSLatitudeRef", "N"}, {"GPSLongitude", "20 deg"}},
       "95 deg N, 20 deg "},
      {{{"GPSLatitude", "10"}, {"GPSLongitude", "200"}, {"GPSLongitudeRef", "E"}}, "10 , 200 E"},
      {{{"GPSLatitude", "north"}, {"GPSLongitude", "20"}}, "north , 20 "},
      {{{"GPSLatitude", "10"}}, std::nullopt},
      {{{"GPSLatitude", ""}, {"GPSLongitude", "20"}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_context("a.jpg", c.exif).location, c.location);
}

TEST(ParseGpsCoordinate, NumbersRunsAndReferences) {
  // These comparisons are exact, not within a tolerance, so a change to the order of the
  // arithmetic in the parser could fail them by a last bit.
  EXPECT_EQ(parse_gps_coordinate("33 deg 51 min 54 sec", "S", kLatitudeLimit), -33.865);
  EXPECT_EQ(parse_gps_coordinate("12.5", "", kLongitudeLimit), 12.5);
  // The numbers kept are 1 and 30, which gives 1 + 30/60 = 1.5 before "W" turns the sign.
  EXPECT_EQ(parse_gps_coordinate("1 - 30 1.2.3", "W", kLongitudeLimit), -1.5);  // bad runs skipped
  // Three numbers fill the slots, so 99 is not read: 10 + 30/60 + 0 = 10.5. A reference must be
  // exactly one of the two letters to turn the sign.
  EXPECT_EQ(parse_gps_coordinate("10 30 0 99", "SW", kLongitudeLimit), 10.5);   // two letters
  EXPECT_EQ(parse_gps_coordinate("no numbers", "S", kLongitudeLimit), std::nullopt);
  EXPECT_EQ(parse_gps_coordinate("90", "N", kLatitudeLimit), 90.0);
  // One second past the limit, 90 + 1/3600, is refused, while 90 itself passes above.
  EXPECT_EQ(parse_gps_coordinate("90 0 1", "N", kLatitudeLimit), std::nullopt);
  EXPECT_EQ(parse_gps_coordinate("180 0 1", "E", kLongitudeLimit), std::nullopt);
}

TEST(DescribeContextLines, OneLinePerPresentFieldInOrder) {
  DescribeContext context;
  EXPECT_EQ(describe_context_lines(context), "");
  // The fields are set out of order to show that the lines follow the fixed row order, not the
  // order of assignment.
  context.location = "1.00000, 2.00000";
  context.filename = "a.jpg";
  context.camera = "X100V";
  EXPECT_EQ(describe_context_lines(context),
            "Filename: a.jpg\nCamera: X100V\nLocation: 1.00000, 2.00000");
}

TEST(BuildDescribePrompt, BuiltInPromptWithOrWithoutTheContext) {
  // The byte counts pin both texts, so a deliberate change of wording must update them here too.
  EXPECT_EQ(kBuiltInDescribePrompt.size(), 229u);
  EXPECT_EQ(kDescribeContextPreface.size(), 139u);
  EXPECT_EQ(build_describe_prompt({}, std::nullopt), kBuiltInDescribePrompt);
  DescribeContext context;
  context.filename = "cat.jpg";
  // A blank line parts the prompt from the preface, and the context lines follow the preface
  // directly.
  EXPECT_EQ(build_describe_prompt(context, std::nullopt),
            std::string(kBuiltInDescribePrompt) + "\n\n" + std::string(kDescribeContextPreface) +
                "\nFilename: cat.jpg");
}

TEST(BuildDescribePrompt, TemplatePlaceholdersAreReplacedInOrder) {
  DescribeContext context;
  context.filename = "{folder}{location}.jpg";  // {folder} inside is filled by a later step
  context.folder = "trip";
  context.camera = "X100V";
  struct Case {
    const char* prompt_template;
    const char* prompt;
  };
  // The file name "{folder}{location}.jpg" becomes "trip.jpg", because {folder} gives "trip" and
  // the absent location gives nothing. The same happens inside {context}. Unknown names and other
  // letter case stay as written.
  const Case cases[] = {
      {"Plain words.", "Plain words."},
      {"{filename}|{folder}|{camera}|{datetime}|{location}|{filename}",
       "trip.jpg|trip|X100V|||trip.jpg"},
      {"[{context}]", "[Filename: trip.jpg\nFolder: trip\nCamera: X100V]"},
      {"{unknown} {CAMERA}", "{unknown} {CAMERA}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_describe_prompt(context, c.prompt_template), c.prompt) << c.prompt_template;
  }
  // A placeholder inside a later field's value stays.
  DescribeContext late;
  late.filename = "a.jpg";
  late.camera = "{filename}";
  EXPECT_EQ(build_describe_prompt(late, "{camera}"), "{filename}");
}

}  // namespace
}  // namespace rk::app
