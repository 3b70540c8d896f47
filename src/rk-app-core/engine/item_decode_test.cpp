/*
 * Checks which picture decode_item and load_item_image answer with, and also what was read to get
 * it. Each test builds its own TestItemSource, whose whole_reads and head_reads counters show
 * whether an item was touched, and most go through the decode helper, which supplies the box and a
 * cancel flag that is never raised. Errors are compared by their text and log lines through
 * captured stderr. Two tests make their input with ffmpeg and ImageMagick's convert, so both
 * commands must be installed.
 */
#include "rk-app-core/engine/item_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "rk-app-core/engine/item_text.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/engine/test_jpegs.h"
#include "rk-decode/animation.h"
#include "rk-media/video_clip_fixtures.h"

namespace rk::app {
namespace {

using testing::TestItem;
using testing::TestItemSource;

const std::atomic<bool> kNeverCancelled{false};
// A 4:3 box, the shape of the larger test pictures, so a fitted picture can fill it on both sides.
const DecodeTarget kScreen = DecodeTarget::box(400, 300);

auto decode(const TestItemSource& source, std::uint64_t item, bool preview,
            DecodeKind kind = DecodeKind::Image, DecodeTarget target = kScreen) {
  return decode_item(source, item, target, preview, kind, kNeverCancelled);
}

TEST(ItemDecode, APreviewOfACameraJpegIsItsExifThumbnailWithTheFullSize) {
  // The four values of an item are its name, its bytes, its file path if it has one, and whether
  // reading it fails.
  const TestItemSource source({
      {"photo.JPG", testing::jpeg_with_exif_thumbnail(1200, 900, 160, 120), {}, false},
      {"turned.jpeg", testing::jpeg_with_exif_thumbnail(1200, 900, 160, 120, 6), {}, false},
  });
  const auto plain = decode(source, 0, true);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_TRUE(plain->is_preview);
  EXPECT_EQ(plain->width, 160u);
  EXPECT_EQ(plain->full_width, 1200u);
  EXPECT_EQ(plain->full_height, 900u);
  EXPECT_EQ(source.whole_reads, 0) << "only the head is read";

  // Orientation 6 is a quarter turn: the 160 x 120 thumbnail comes out as 120 x 160, and the full
  // size has to turn with it.
  const auto turned = decode(source, 1, true);
  ASSERT_TRUE(turned);
  EXPECT_TRUE(turned->is_preview);
  EXPECT_EQ(turned->width, 120u);
  EXPECT_EQ(turned->height, 160u);
  EXPECT_EQ(turned->full_width, 900u);
  EXPECT_EQ(turned->full_height, 1200u);
}

TEST(ItemDecode, WithoutAUsableThumbnailOrForAFullRequestTheJpegIsDecoded) {
  const TestItemSource source({
      {"plain.jpg", testing::plain_jpeg(1200, 900), {}, false},
      {"tiny-thumb.jpg", testing::jpeg_with_exif_thumbnail(1200, 900, 12, 9), {}, false},
      {"camera.jpg", testing::jpeg_with_exif_thumbnail(1200, 900, 160, 120), {}, false},
  });
  // One file has no thumbnail and the other has one of 12 x 9, too small to use, so both preview
  // requests fall through to a real decode.
  for (std::uint64_t item : {0, 1}) {
    const auto image = decode(source, item, true);
    ASSERT_TRUE(image) << item;
    // The flag describes the picture, not the request: a real decode is no preview even when a
    // preview was asked for.
    EXPECT_FALSE(image->is_preview) << item;
    EXPECT_LE(image->width, 400u);
    EXPECT_LE(image->height, 300u);
    EXPECT_EQ(image->full_width, 1200u);
  }
  // This file does have a usable thumbnail, so a full-size answer shows that an Image request
  // without the preview flag ignores it.
  const auto full = decode(source, 2, false, DecodeKind::Image, DecodeTarget::full());
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->is_preview);
  EXPECT_EQ(full->width, 1200u);
  EXPECT_EQ(full->height, 900u);
}

TEST(ItemDecode, ThumbnailRequestsPreferTheExifThumbnailOfTheWholeFile) {
  const TestItemSource source({
      {"camera.jpg", testing::jpeg_with_exif_thumbnail(1200, 900, 160, 120), {}, false},
      {"plain.jpg", testing::plain_jpeg(1200, 900), {}, false},
  });
  // The thumbnail is taken although the preview flag is off, and it keeps its 160 x 120 instead of
  // being enlarged to the box.
  const auto thumb = decode(source, 0, false, DecodeKind::Thumbnail, DecodeTarget::box(512, 512));
  ASSERT_TRUE(thumb);
  EXPECT_TRUE(thumb->is_preview);
  EXPECT_EQ(thumb->width, 160u);
  EXPECT_EQ(source.whole_reads, 1) << "the whole file, after the head that tells it is a picture";
  const auto decoded = decode(source, 1, false, DecodeKind::Thumbnail, DecodeTarget::box(512, 512));
  ASSERT_TRUE(decoded);
  // The width is the limiting side: 1200 x 900 scaled by 512 / 1200 gives 512 x 384.
  EXPECT_EQ(decoded->width, 512u);
  EXPECT_EQ(decoded->height, 384u);
}

TEST(ItemDecode, VideosAreRecognisedByNameAndArchivesByPath) {
  const TestItemSource source({
      {"clip.mov", {}, {}, true},  // unreadable: no poster, the placeholder
      {"comic.cbz", {}, std::filesystem::path("/books/comic.cbz"), true},
      {"inside.cbz", testing::plain_jpeg(64, 48), {}, false},  // a member: not an archive path
  });
  const auto preview = decode(source, 0, true);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->format_label, "QuickTime");
  EXPECT_TRUE(preview->is_preview);
  EXPECT_EQ(preview->width, 320u);
  // The item's reads fail, yet the request succeeds: the poster search finds nothing and the
  // placeholder is returned, this time not marked a preview.
  const auto full = decode(source, 0, false);
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->is_preview);
  EXPECT_EQ(full->format_label, "QuickTime");

  // The full request above may have moved the counters, so the archive's reads are measured as a
  // difference and not against zero.
  const int reads_for_the_video = source.whole_reads + source.head_reads;
  const auto marker = decode(source, 1, true);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->format_label, "ZIP");
  EXPECT_EQ(marker->width, 1u);
  EXPECT_EQ(source.whole_reads + source.head_reads, reads_for_the_video) << "not the archive";

  // Without a path the .cbz name does not make it an archive, and it is no JPEG name either, so
  // load_item_image decodes the bytes. The width of 64 shows that it was neither a marker nor a
  // placeholder.
  const auto member = decode(source, 2, true);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->full_width, 64u);
}

// A real clip, on disk and as an archive member's bytes, shows its poster frame in the box;
// damaged bytes with a video's name show the placeholder.
TEST(ItemDecode, VideosShowTheirPosterFrame) {
  testing::TestFolder folder;
  const auto clip = folder / "clip.mp4";
  // The single quotes around the output path keep it one word for the shell.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=10:duration=1 "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
      clip.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << "the ffmpeg command line";
  std::ifstream in(clip, std::ios::binary);
  rk::source::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const TestItemSource source({
      {"clip.mp4", {}, clip, false},
      {"member.mp4", bytes, {}, false},
      {"broken.mp4", rk::source::Bytes(4096, 0x33), {}, false},
  });
  for (std::uint64_t item : {0, 1}) {
    const auto poster = decode(source, item, false);
    ASSERT_TRUE(poster) << poster.error().text();
    // The label tells the two answers apart: a poster names the codec, H.264, while the
    // placeholder names the container, MP4.
    EXPECT_EQ(poster->format_label, "H.264") << item;
    // 640 x 480 scaled by 0.625 is exactly 400 x 300, the whole of kScreen.
    EXPECT_EQ(poster->width, 400u);
    EXPECT_EQ(poster->height, 300u);
    EXPECT_EQ(poster->full_width, 640u);
    EXPECT_FALSE(poster->is_preview);
  }
  const auto placeholder = decode(source, 2, false);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->format_label, "MP4");
  EXPECT_EQ(placeholder->width, 320u);
  EXPECT_FALSE(placeholder->is_preview);
}

// A preview of a video is its placeholder at once: no media reader opens, nothing is read.
TEST(ItemDecode, AVideoPreviewNeverOpensTheVideo) {
  const auto clip = rk::media::testing::h264_aac_mp4();
  const auto bytes = rk::media::testing::read_bytes(clip);
  const TestItemSource source({{"clip.mp4", {}, clip, false}, {"member.mkv", bytes, {}, false}});
  for (std::uint64_t item : {0, 1}) {
    const auto preview = decode(source, item, true);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->is_preview);
    EXPECT_EQ(preview->width, 320u);
    EXPECT_EQ(preview->height, 180u);
    // The label follows the name alone: both items hold the same MP4 clip, and the one named
    // member.mkv answers MKV.
    EXPECT_EQ(preview->format_label, item == 0 ? "MP4" : "MKV");
  }
  EXPECT_EQ(source.whole_reads + source.head_reads, 0);
}

// A poster that cannot be made is the placeholder with one line in the log, in the words of the
// step that failed; a cancelled search says nothing.
TEST(ItemDecode, PosterFailuresAreLoggedOnceInTheirWords) {
  testing::TestFolder folder;
  const auto junk = folder / "junk.mkv";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any decode opens it.
  std::ofstream(junk, std::ios::binary) << std::string(4096, '\x33');
  const TestItemSource source({
      {"junk.mkv", {}, junk, false},
      {"broken.mp4", rk::source::Bytes(4096, 0x33), {}, false},
      {"gone.mov", {}, {}, true},
  });
  struct Case {
    std::uint64_t item;
    std::string line_start;
  };
  // An item with a file path is logged by that path, the others by name. The first two lines are
  // given only up to the point where the decoder's own wording begins.
  const Case cases[] = {
      {0, "video poster failed: " + junk.string() + ": corrupt image: "},
      {1, "video poster failed: broken.mp4: corrupt image: "},
      {2, "video poster read failed: gone.mov: disk on fire\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const auto placeholder = decode(source, c.item, false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(placeholder->is_preview);
    EXPECT_EQ(placeholder->width, 320u);
    EXPECT_TRUE(log.starts_with(c.line_start)) << log;
    // The prefix check would accept further lines after the first, so the newline count is what
    // proves there is just one.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
  const std::atomic<bool> cancelled{true};
  const TestItemSource real({{"clip.mp4", {}, rk::media::testing::h264_aac_mp4(), false}});
  ::testing::internal::CaptureStderr();
  // Calls decode_item directly because the helper fixes the flag to kNeverCancelled; here it is
  // already raised when the search starts.
  const auto quiet = decode_item(real, 0, kScreen, false, DecodeKind::Image, cancelled);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // A cancelled poster search still answers with the placeholder, unlike a cancelled image decode,
  // which is an error.
  EXPECT_TRUE(quiet);
}

TEST(ItemDecode, TheTagCarriesTheAnimationKindOfTheBytes) {
  testing::TestFolder folder;
  const auto gif = folder / "anim.gif";
  // Two 16 x 16 frames, one red and one blue, in an endless loop, which makes the file an animated
  // GIF and not a still one.
  const std::string command =
      "convert -size 16x16 xc:red xc:blue -loop 0 '" + gif.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << "ImageMagick's convert";
  std::ifstream in(gif, std::ios::binary);
  rk::source::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const TestItemSource source({
      {"anim.gif", bytes, {}, false},
      {"still.jpg", testing::plain_jpeg(32, 32), {}, false},
  });
  const auto animated = decode(source, 0, false, DecodeKind::Image, DecodeTarget::full());
  ASSERT_TRUE(animated) << animated.error().text();
  EXPECT_EQ(animated->tag, static_cast<std::uint8_t>(rk::decode::AnimationKind::Gif));
  const auto still = decode(source, 1, false, DecodeKind::Image, DecodeTarget::full());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->tag, rk::decode::kNoTag);
  // Pictures made without the item's bytes carry no kind.
  const TestItemSource video({{"clip.mp4", {}, {}, false}});
  // A video preview returns its placeholder before load_item_image reaches the step that sets the
  // tag.
  EXPECT_EQ(decode(video, 0, true)->tag, rk::decode::kNoTag);
}

TEST(ItemDecode, AReadFailureIsAReadError) {
  const TestItemSource source({{"photo.jpg", {}, {}, true}, {"pic.png", {}, {}, true}});
  // The names and kinds together take the different ways to the bytes: a JPEG preview tries the
  // head first, a PNG preview goes straight to load_item_image, and a Thumbnail request reads
  // inside decode_item. The error must read the same from each.
  for (std::uint64_t item : {0, 1}) {
    for (DecodeKind kind : {DecodeKind::Image, DecodeKind::Thumbnail}) {
      const auto image = decode(source, item, true, kind);
      ASSERT_FALSE(image);
      EXPECT_EQ(decode_error_text(image.error()), "read error: disk on fire");
    }
  }
  // These bytes can be read but match no picture format, so the decode fails and not the read.
  // Only the failure is checked, not its wording.
  const TestItemSource garbage({{"broken.png", {1, 2, 3, 4, 5}, {}, false}});
  const auto broken = load_item_image(garbage, 0, std::nullopt, false, kNeverCancelled);
  ASSERT_FALSE(broken);
}

}  // namespace
}  // namespace rk::app
