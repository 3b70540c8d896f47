/*
 * Pins the name order with hand-picked pairs, then checks that the bulk sort agrees with the
 * pairwise comparison on random names. The path and walk-entry tests cover the rules that outrank
 * names. Lower-casing, lossy decoding and the media kind lookup by extension are tested directly.
 */
#include "rk-source/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "rk-source/media_kind.h"
#include "rk-source/unicode_text.h"

namespace rk::source {
namespace {

// Each row is tested in both directions, so a comparison that returned less for both orders would
// fail.
TEST(NameOrder, NamesCompareByLowerCaseThenExactText) {
  struct Case {
    const char* less;
    const char* greater;
  };
  const Case cases[] = {
      {"IMG_10.jpg", "IMG_9.jpg"},  // no numeric ordering
      {"a10", "a9"},
      {"A.jpg", "a.jpg"},  // equal lower-cased: exact text decides
      {"a.jpg", "B.jpg"},
      {"zebra.png", "\xC3\x84pfel.png"},  // Äpfel sorts as äpfel, after a-z
      {"z", "\xC3\xA9"},                  // é after z
      {"photo.jpg", "photo.jpg.bak"},     // a prefix first
      {"photo-1.jpg", "photo.jpg"},       // '-' 0x2D before '.' 0x2E
      {"\xC3\xA4pfel", "\xFF.jpg"},       // an undecodable byte shows as U+FFFD, late
      {"\xCF\x82x", "\xCE\xA3"},          // Σ lower-cases to σ (0xCF 0x83), after ς
  };
  for (const auto& c : cases) {
    EXPECT_TRUE((compare_names(c.less, c.greater)) < 0) << c.less << " < " << c.greater;
    EXPECT_TRUE((compare_names(c.greater, c.less)) > 0) << c.greater << " > " << c.less;
    EXPECT_TRUE(name_is_less(c.less, c.greater));
  }
  EXPECT_TRUE((compare_names("same", "same")) == 0);
  EXPECT_TRUE((compare_names("\xFE", "\xFF")) == 0);  // both are U+FFFD as text
}

TEST(NameOrder, UnicodeLowerCaseIsTheFullMapping) {
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // İ -> i + combining dot above
  EXPECT_EQ(unicode_lower("\xC3\x84PFEL"), "\xC3\xA4pfel");
  EXPECT_EQ(unicode_lower("\xD0\x96"), "\xD0\xB6");  // Cyrillic Zhe
  // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // a cut sequence is one replacement
}

TEST(NameOrder, PathsPutFilesBeforeSubFolderContents) {
  using P = std::filesystem::path;
  EXPECT_TRUE((compare_paths(P("x/b.jpg"), P("x/a/c.jpg"))) < 0);
  EXPECT_TRUE((compare_paths(P("x/a/c.jpg"), P("x/b/a.jpg"))) < 0);
  EXPECT_TRUE((compare_paths(P("x"), P("x/a.jpg"))) < 0);
  // Empty and "." components do not count, so both sides are x, a.jpg.
  EXPECT_TRUE((compare_paths(P("x//a.jpg"), P("x/./a.jpg"))) == 0);
  // Both paths go on after the second component, so the names decide: "b" comes after "a",
  // although the byte 'B' is lower than 'a'.
  EXPECT_TRUE((compare_paths(P("x/B/a.jpg"), P("x/a/z.jpg"))) > 0);

  // The folders would give the opposite answer; the file name is compared first.
  EXPECT_TRUE(path_name_is_less(P("/q/a"), P("/p/B")));
  EXPECT_TRUE(path_name_is_less(P("/p/a"), P("/q/a")));  // equal names: path order
}

TEST(NameOrder, WalkEntriesPutNonFoldersFirst) {
  WalkEntry file{"d/zz.jpg", false, false};
  WalkEntry folder{"d/aa", true, false};
  WalkEntry folder_link{"d/ab", true, true};
  // By name alone "aa" would come before "zz.jpg"; being a folder outranks the name.
  EXPECT_TRUE((walk_entry_order(file, folder)) < 0);
  EXPECT_TRUE((walk_entry_order(folder_link, folder)) < 0);  // a link sorts among the non-folders
  EXPECT_TRUE((walk_entry_order(folder_link, file)) < 0);
}

TEST(NameOrder, PermutationAgreesWithPairwiseComparison) {
  // The pieces include case pairs, two-byte letters, a byte that is never valid UTF-8, and İ,
  // whose lower-case text grows from two bytes to three. They drive both the valid and the lossy
  // key paths.
  const std::string alphabet[] = {"a", "A",        "b",        "_",    "1",        "9", ".",
                                  "-", "\xC3\xA4", "\xC3\x84", "\xFF", "\xC4\xB0", "i", "z"};
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % std::size(alphabet)];
    names.push_back(s);
  }
  // The views point into names, which must not change from here on.
  std::vector<std::string_view> views(names.begin(), names.end());
  const auto order = name_order_permutation(views);
  for (std::size_t i = 1; i < order.size(); ++i) {
    // Equality is allowed because names repeat: about 500 of the 3000 are a single piece, drawn
    // from only 14.
    ASSERT_TRUE((compare_names(names[order[i - 1]], names[order[i]])) <= 0)
        << names[order[i - 1]] << " / " << names[order[i]];
  }
}

TEST(MediaKind, ExtensionsCompareWholeInAsciiLowerCase) {
  EXPECT_EQ(media_kind_from_ext("MOV"), MediaKind::QuickTime);
  EXPECT_EQ(media_kind_from_ext("mov"), MediaKind::QuickTime);
  EXPECT_EQ(media_kind_from_ext("Qt"), MediaKind::QuickTime);
  EXPECT_EQ(media_kind_from_ext("M2TS"), MediaKind::Avchd);
  EXPECT_EQ(media_kind_from_ext("3g2"), MediaKind::ThreeGp);
  // The trailing space in "mp4 " shows that the extension is not trimmed before the lookup.
  for (const char* none : {"mp4 ", "m4a", "jpg", ""}) {
    EXPECT_FALSE(media_kind_from_ext(none).has_value()) << none;
  }
  EXPECT_EQ(media_kind_label(MediaKind::ThreeGp), "3GP");
  EXPECT_EQ(media_kind_label(MediaKind::QuickTime), "QuickTime");
}

}  // namespace
}  // namespace rk::source
