// The decode pool with the real item decoder: generated JPEGs, some with EXIF thumbnails.

#include <gtest/gtest.h>

#include <map>

#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/engine/test_jpegs.h"

namespace rk::app {
namespace {

// The size and thumbnail choice of a generated file, kept at the item's index so its result can be
// checked whatever order the workers answer in.
struct Made {
  std::uint32_t width, height;
  bool thumbnail;
};

TEST(DecodePoolJpegs, FiftyJpegsDecodeThroughThePool) {
  std::vector<testing::TestItem> items;
  std::vector<Made> made;
  for (std::uint32_t i = 0; i < 50; ++i) {
    // Widths run from 320 to 416 and heights from 240 to 272, so each side exceeds the 200 pixel
    // box. Item 13 is 416 by 264, for example.
    const std::uint32_t w = 320 + 16 * (i % 7);
    const std::uint32_t h = 240 + 8 * (i % 5);
    const bool thumbnail = i % 2 == 0;
    items.push_back({"IMG_" + std::to_string(i) + ".jpg",
                     thumbnail ? testing::jpeg_with_exif_thumbnail(w, h, 160, 120)
                               : testing::plain_jpeg(w, h, i),
                     {},
                     false});
    made.push_back({w, h, thumbnail});
  }
  const auto source = std::make_shared<testing::TestItemSource>(std::move(items));

  // A count of 4 processors gives 3 workers. The poster function may be empty because no request
  // here is of the Poster kind.
  DecodePool pool(decode_worker_count(4), kDecodeBudget, timed_decode, {});
  std::vector<DecodeRequest> wanted;
  for (std::uint64_t i = 0; i < 50; ++i) {
    DecodeRequest r;
    r.item = i;
    r.target = DecodeTarget::box(200, 200);
    r.preview = true;
    r.needed = true;
    wanted.push_back(r);
  }
  pool.retarget(1, 1, source, wanted);

  std::map<std::uint64_t, DecodeResult> results;
  while (results.size() < 50) {
    auto r = pool.results().recv_for(std::chrono::seconds(60));
    ASSERT_TRUE(r) << "only " << results.size() << " results";
    // The loop counts distinct items, so a second answer for one item would go unnoticed without
    // this check.
    EXPECT_FALSE(results.contains(r->item));
    results.emplace(r->item, std::move(*r));
  }
  for (auto& [item, result] : results) {
    SCOPED_TRACE(item);
    EXPECT_TRUE(result.job_preview);
    EXPECT_EQ(result.rep, FitMode::Fit);
    EXPECT_TRUE(result.is_current(1, 1));
    ASSERT_TRUE(result.image) << result.image.error().text();
    const auto& image = *result.image;
    // Only files with an embedded thumbnail may answer with a preview, yet the full size must be
    // the main picture's, not 160 by 120.
    EXPECT_EQ(image.is_preview, made[item].thumbnail);
    EXPECT_EQ(image.full_width, made[item].width);
    EXPECT_EQ(image.full_height, made[item].height);
    EXPECT_LE(image.width, 200u);
    EXPECT_LE(image.height, 200u);
    EXPECT_EQ(result.permit.bytes(), image.pixels.size());
  }
  EXPECT_TRUE(pool.has_pending_work()) << "the permits are still out";
  // Destroying the results gives back their permits, the last thing that kept the pool pending.
  results.clear();
  EXPECT_FALSE(pool.has_pending_work());
}

}  // namespace
}  // namespace rk::app
