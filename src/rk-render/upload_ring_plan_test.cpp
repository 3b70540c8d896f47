// The UploadRing's row pitch and chunk plan.
#include <gtest/gtest.h>

#include "rk-render/upload_ring.h"

namespace rk::render {
namespace {

TEST(UploadRingPlan, RowPitchRoundsUpTo256Bytes) {
  struct Case {
    std::uint32_t width, bytes, pitch;
  };
  const Case cases[] = {{256, 1, 256},   {257, 1, 512},  {4000, 4, 16128},
                        {1920, 1, 2048}, {960, 2, 2048}, {0, 4, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(staging_row_pitch(c.width, c.bytes), c.pitch) << c.width << " x " << c.bytes;
  }
}

TEST(UploadRingPlan, ATallPictureGoesInChunksWithinTheBufferLimit) {
  // 4000 x 20000 RGBA8 within 256 MiB buffers: 16,644 rows, then 3,356 at row 16,644.
  const auto chunks = upload_chunks(20000, 16128, 268'435'456);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].first_row, 0u);
  EXPECT_EQ(chunks[0].rows, 16644u);
  EXPECT_EQ(chunks[1].first_row, 16644u);
  EXPECT_EQ(chunks[1].rows, 3356u);
}

TEST(UploadRingPlan, EdgeCases) {
  // A row larger than the limit still goes one row a chunk.
  const auto huge = upload_chunks(3, 1u << 20, 1000);
  ASSERT_EQ(huge.size(), 3u);
  EXPECT_EQ(huge[2].first_row, 2u);
  EXPECT_EQ(huge[2].rows, 1u);
  EXPECT_TRUE(upload_chunks(0, 256, 1 << 20).empty());
  // An empty row counts as one byte.
  EXPECT_EQ(upload_chunks(5, 0, 1 << 20).size(), 1u);
  EXPECT_EQ(upload_chunks(100, 256, 100 * 256).size(), 1u);
}

}  // namespace
}  // namespace rk::render
