// The Orientation tag written into JPEG files whose EXIF ExifTool made: only that tag changes,
// every other tag and the maker note stay, and every byte outside the EXIF segment is kept.

#include "rk-decode/jpeg_orientation_patch.h"

#include <gtest/gtest.h>

#include "rk-decode/exif_test_fixtures.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using testing::ExifFixture;

// The orientation read from a file that must parse.
std::optional<std::uint16_t> orientation_in(std::span<const std::uint8_t> jpeg) {
  auto read = read_jpeg_orientation(jpeg);
  EXPECT_TRUE(read.has_value()) << read.error();
  return read.value_or(std::nullopt);
}

struct PatchCase {
  const char* what;
  ExifFixture exif;
  std::optional<std::uint16_t> read_before;
  bool in_place;  // only the Orientation entry's bytes change
};

TEST(JpegOrientationPatch, OnlyTheOrientationChangesInFilesExifToolWrote) {
  const PatchCase cases[] = {
      {"orientation 1", {1, false, false}, 1, true},
      {"orientation 6 with a maker note", {6, true, true}, 6, true},
      {"EXIF without an Orientation tag", {std::nullopt, true, true}, std::nullopt, false},
      {"no EXIF at all", {}, std::nullopt, false},
  };
  const auto folder = testing::scratch_dir() / "orientation-patch";
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto original = testing::exiftool_jpeg(folder, "in.jpg", c.exif);
    const auto before = testing::file_bytes(original);
    ASSERT_EQ(orientation_in(before), c.read_before);

    auto patched = with_jpeg_orientation(before, 8);
    ASSERT_TRUE(patched.has_value()) << patched.error();
    const auto out = folder / "out.jpg";
    testing::write_bytes(out, *patched);
    EXPECT_EQ(orientation_in(*patched), std::optional<std::uint16_t>(8));
    EXPECT_EQ(testing::exiftool_value(out, "Orientation"), "8");
    // ExifTool finds nothing new to warn about (a block holding only the Orientation lacks the
    // resolution tags ExifTool asks of a camera's file, which the original lacked as a whole).
    if (c.read_before || c.exif.camera) {
      EXPECT_EQ(testing::command_output("exiftool -a -validate -warning " + out.string()),
                testing::command_output("exiftool -a -validate -warning " + original.string()));
    }
    EXPECT_EQ(testing::outside_exif_segment(*patched), testing::outside_exif_segment(before))
        << "every byte outside the EXIF segment is kept";
    EXPECT_EQ(testing::exiftool_tags(out, {"Orientation", "ExifByteOrder"}),
              testing::exiftool_tags(original, {"Orientation", "ExifByteOrder"}))
        << "every other tag is kept";
    if (c.exif.maker_note) {
      EXPECT_EQ(testing::command_output("exiftool -b -MakerNotes " + out.string()),
                testing::kMakerNote);
    }
    if (c.in_place) {
      ASSERT_EQ(patched->size(), before.size());
      std::size_t differing = 0;
      std::size_t first = 0, last = 0;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == (*patched)[i]) continue;
        if (differing++ == 0) first = i;
        last = i;
      }
      EXPECT_LE(last - first, 1u) << "only the value's two bytes";
    }
    // Written back, the old value returns.
    auto again = with_jpeg_orientation(*patched, c.read_before.value_or(1));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(orientation_in(*again), std::optional<std::uint16_t>(c.read_before.value_or(1)));
    if (c.in_place) {
      EXPECT_EQ(*again, before);
    }
  }
}

TEST(JpegOrientationPatch, ABlockThatDoesNotParseIsRefusedNotReplaced) {
  const auto folder = testing::scratch_dir() / "orientation-refused";
  const auto good = testing::file_bytes(testing::exiftool_jpeg(folder, "in.jpg", {6, true, false}));
  std::size_t tiff = 0;
  for (std::size_t i = 0; i + 6 < good.size(); ++i) {
    if (std::memcmp(&good[i], "Exif\0\0", 6) == 0) {
      tiff = i + 6;
      break;
    }
  }
  ASSERT_NE(tiff, 0u);
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  const Damage damages[] = {
      {"byte order", tiff, 'X'},
      {"TIFF magic", tiff + 3, 41},
      {"IFD 0 outside the block", tiff + 4, 0x7F},
  };
  for (const Damage& d : damages) {
    auto bad = good;
    bad[d.at] = d.value;
    EXPECT_FALSE(read_jpeg_orientation(bad).has_value()) << d.what;
    EXPECT_FALSE(with_jpeg_orientation(bad, 1).has_value()) << d.what;
  }
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  EXPECT_EQ(with_jpeg_orientation(png, 1).error(), "not a JPEG file");
  auto cut = good;
  cut.resize(tiff + 10);  // the EXIF segment claims more than the file holds
  EXPECT_FALSE(with_jpeg_orientation(cut, 1).has_value());
}

}  // namespace
}  // namespace rk::decode
