/*
 * Checks the two lookups separately and then chained, from file name to MIME type to demuxer.
 */
#include "rk-media/container_hint.h"

#include <gtest/gtest.h>

namespace rk::media {
namespace {

TEST(MimeForExtension, LastExtensionAnyCase) {
  EXPECT_EQ(mime_for_extension("CLIP.MP4"), "video/mp4");
  EXPECT_EQ(mime_for_extension("a.b.MoV"), "video/quicktime");
  EXPECT_EQ(mime_for_extension("x.m2ts"), "video/mp2t");
  EXPECT_EQ(mime_for_extension("x.3g2"), "video/3gpp2");
  EXPECT_EQ(mime_for_extension("ends."), std::nullopt);
  EXPECT_EQ(mime_for_extension("nodot"), std::nullopt);
  // The whole extension must match, not just its beginning.
  EXPECT_EQ(mime_for_extension("x.mp4v"), std::nullopt);
}

TEST(DemuxerForMime, EveryMimeOfTheTableHasADemuxer) {
  // These names repeat the extensions of the MIME table by hand, so a new extension is covered
  // only once it is added here.
  for (const char* name : {"a.mp4", "a.m4v", "a.mov", "a.qt", "a.mkv", "a.webm", "a.avi", "a.wmv",
                           "a.asf", "a.mpg", "a.mpeg", "a.mts", "a.m2ts", "a.3gp", "a.3g2"}) {
    const auto mime = mime_for_extension(name);
    ASSERT_TRUE(mime) << name;
    EXPECT_TRUE(demuxer_for_mime(*mime)) << name;
  }
  EXPECT_EQ(demuxer_for_mime("video/webm"), "matroska");
  EXPECT_EQ(demuxer_for_mime("text/plain"), std::nullopt);
}

}  // namespace
}  // namespace rk::media
