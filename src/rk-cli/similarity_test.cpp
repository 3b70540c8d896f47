/*
 * Pins the similarity score to values that can be worked out by hand, then checks the suggestions
 * against the real word lists of the value parsers.
 */
#include "rk-cli/similarity.h"

#include <gtest/gtest.h>

#include "rk-cli/value_parsers.h"

namespace rk::cli {
namespace {

TEST(SimilarityTest, JaroOfKnownPairs) {
  EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944444, 1e-6);
  // Four matches (D, I, O, N): the two X are too far apart for the window of 3. This gives (4/5 +
  // 4/8 + 1) / 3.
  EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.766667, 1e-6);
  EXPECT_NEAR(jaro_similarity("fil", "fill"), 0.916667, 1e-6);
  EXPECT_NEAR(jaro_similarity("fil", "fit"), 0.777778, 1e-6);
  EXPECT_EQ(jaro_similarity("", ""), 1.0);
  EXPECT_EQ(jaro_similarity("a", ""), 0.0);
  EXPECT_EQ(jaro_similarity("abc", "xyz"), 0.0);
  // Characters, not bytes: one differing accented letter.
  EXPECT_NEAR(jaro_similarity("caf\xC3\xA9", "cafe"), jaro_similarity("cafx", "cafe"), 1e-12);
}

// "fil" scores 0.778 with "fit" but 0.917 with "fill", so the better one wins. "zoom" shares just
// one usable "o" with "original" and stays at about 0.46.
TEST(SimilarityTest, SuggestsTheMostSimilarWordAboveTheThreshold) {
  EXPECT_EQ(best_suggestion("fil", kScaleWords), "fill");
  EXPECT_EQ(best_suggestion("orignal", kScaleWords), "original");
  EXPECT_EQ(best_suggestion("dak", kThemeWords), "dark");
  EXPECT_EQ(best_suggestion("xyz", kScaleWords), std::nullopt);
  EXPECT_EQ(best_suggestion("Fit", kScaleWords), "fit");  // 0.778: case counts, but it is close
  EXPECT_EQ(best_suggestion("zoom", kScaleWords), std::nullopt);
}

}  // namespace
}  // namespace rk::cli
