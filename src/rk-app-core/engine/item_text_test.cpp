/*
 * Checks the text helpers with literal inputs, then item_info with an in-memory source. The cases
 * concentrate on edges: nested quotes, folder names sharing a prefix, invalid bytes, and names
 * without a usable last component.
 */
#include "rk-app-core/engine/item_text.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/test_item_source.h"

namespace rk::app {
namespace {

using rk::decode::DecodeError;

TEST(ItemText, DecodeErrorTexts) {
  EXPECT_EQ(decode_error_text(DecodeError::unsupported()), "unsupported format");
  EXPECT_EQ(decode_error_text(DecodeError::corrupt("read error: disk on fire")),
            "read error: disk on fire");
  // Stripping works only from the ends, so the quotes around the inner word survive.
  EXPECT_EQ(decode_error_text(DecodeError::corrupt("  \"bad \"huffman\" table\"\n")),
            "bad \"huffman\" table");
  // The first trim leaves a space between quotes, stripping the quotes leaves the space, and the
  // second trim removes that.
  EXPECT_EQ(decode_error_text(DecodeError::corrupt("\" \"\" ")), "");
}

TEST(ItemText, RelativeItemPaths) {
  EXPECT_EQ(relative_item_path("/pics/2024/a.jpg", "/pics"), "2024/a.jpg");
  EXPECT_EQ(relative_item_path("/pics/2024/a.jpg", "/pics/"), "2024/a.jpg");
  EXPECT_EQ(relative_item_path("/pics", "/pics"), "");
  EXPECT_EQ(relative_item_path("/picsx/a.jpg", "/pics"), "a.jpg");  // whole names only
  EXPECT_EQ(relative_item_path("/other/b.png", "/pics"), "b.png");
  // This name lies below the root and the next one outside it, so the pair covers both conversion
  // calls; each must give the same replacement character.
  EXPECT_EQ(relative_item_path("/pics/bad\xff.jpg", "/pics"), "bad\xEF\xBF\xBD.jpg");
  EXPECT_EQ(relative_item_path("/other/bad\xff.jpg", "/pics"), "bad\uFFFD.jpg");
  EXPECT_EQ(relative_item_path("/", "/pics"), "?");
}

TEST(ItemText, WindowTitles) {
  EXPECT_EQ(window_title("dir/IMG_7.png", 0, 1), "IMG_7.png (1/1)");
  EXPECT_EQ(window_title("IMG_0001.jpg", 2, 120), "IMG_0001.jpg (3/120)");
  EXPECT_EQ(window_title("dir/", 4, 9), "dir/ (5/9)");
  EXPECT_EQ(window_title("a/..", 0, 2), "a/.. (1/2)");
}

TEST(ItemText, ItemInfoTakesTheFactsOfSourceAndImage) {
  // The second item has no path, which forces the fallback to its source name.
  const testing::TestItemSource source({
      {"a.jpg", {1, 2, 3}, std::filesystem::path("/pics/sub/a.jpg"), false},
      {"inner/b.png", {1}, std::nullopt, false},
  });
  rk::decode::DecodedImage image;
  image.fallback_note = "strict pass failed";
  image.format_label = "JPEG";
  image.full_width = 4000;
  image.full_height = 3000;
  image.tag = 1;
  const ItemInfo file = item_info(source, 0, "/pics", image);
  EXPECT_EQ(file, (ItemInfo{3, "sub/a.jpg", "strict pass failed", "JPEG", 4000, 3000, 1}));
  EXPECT_EQ(item_info(source, 1, "/pics", image).name, "inner/b.png");
}

}  // namespace
}  // namespace rk::app
