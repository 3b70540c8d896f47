// The Opening Archive dialog's numbers: decimal units with the 100 MB step to gigabytes, the
// percentage capped at 100, and "Preparing…" until the total is known.
#include "rk-app/dialogs/progress_text.h"

#include <gtest/gtest.h>

#include "rk-app/dialogs/about_body.h"
#include "rk-app/dialogs/program_picture.h"

namespace rk::app {
namespace {

// The cases sit on both sides of each rounding and unit step: 499,999 bytes is 0.499999 MB and
// rounds down, while one byte below 100,000,000 still takes the megabyte branch. The largest
// 64-bit value shows that the conversion to double does not overflow.
TEST(ProgressText, SizesInMegabytesThenGigabytes) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 MB"},
      {499'999, "0 MB"},
      {57'000'000, "57 MB"},
      {99'999'999, "100 MB"},
      {100'000'000, "0.1 GB"},
      {1'300'000'000, "1.3 GB"},
      {18'446'744'073'709'551'615ull, "18446744073.7 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(progress_size_text(bytes), text) << bytes;
}

TEST(ProgressText, Lines) {
  struct Case {
    std::uint64_t read, total;
    const char* line;
    double fraction;
  };
  // Covers a zero total with and without bytes read, a half percent that rounds up to 1%, and more
  // bytes read than the total: the fraction stops at 1 while the sizes are still printed as given.
  const Case cases[] = {
      {0, 0, "Preparing\xE2\x80\xA6", 0.0},
      {5, 0, "Preparing\xE2\x80\xA6", 0.0},
      {0, 50'000'000, "0%   0 MB / 50 MB", 0.0},
      {25'000'000, 50'000'000, "50%   25 MB / 50 MB", 0.5},
      {1'000'000, 3'000'000'000, "0%   1 MB / 3.0 GB", 1.0 / 3000},
      {5'000'000, 1'000'000'000, "1%   5 MB / 1.0 GB", 0.005},
      {80'000'000, 50'000'000, "100%   80 MB / 50 MB", 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_line(c.read, c.total), c.line) << c.read << " of " << c.total;
    EXPECT_DOUBLE_EQ(progress_fraction(c.read, c.total), c.fraction);
  }
}

TEST(AboutText, CreditsInOrderAndTheBuildLine) {
  const auto credits = library_credits();
  // Stops the test here on a mismatch, since the loop below indexes two arrays of four by the same
  // counter.
  ASSERT_EQ(credits.size(), 4u);
  const char* names[] = {"libheif", "libde265", "dav1d", "FFmpeg"};
  const char* licences[] = {"(GNU LGPL v3)", "(GNU LGPL v3)", "(BSD-2-Clause)", "(GNU LGPL v2.1)"};
  for (std::size_t i = 0; i < credits.size(); ++i) {
    EXPECT_EQ(credits[i].name, names[i]);
    EXPECT_TRUE(credits[i].credit.starts_with("\xC2\xA9 ")) << credits[i].credit;
    EXPECT_TRUE(credits[i].credit.ends_with(licences[i])) << credits[i].credit;
  }
  EXPECT_EQ(build_line(), "Build 50775079 \xC2\xB7 x64");
}

TEST(ProgramPicture, DecodesAtTheAskedSize) {
  const auto picture = decode_program_picture(100);
  // Must hold before the picture is dereferenced.
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 100u);
  EXPECT_EQ(picture->height, 100u);
  // Opaque in the middle of the tile, clear at its rounded corner.
  EXPECT_EQ(picture->rgba[(50 * 100 + 50) * 4 + 3], 255);
  // Byte 3 is the alpha of the first pixel, at the top left.
  EXPECT_EQ(picture->rgba[3], 0);
}

}  // namespace
}  // namespace rk::app
