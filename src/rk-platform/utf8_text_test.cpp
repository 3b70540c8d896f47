#include "rk-platform/utf8_text.h"

#include <gtest/gtest.h>

namespace rk::platform {
namespace {

TEST(Utf8TextTest, ValidityFollowsTheStandard) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"\xE2\x80\x94", true},       // em dash
      {"\xF0\x9F\x93\xB7", true},   // camera emoji
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"\xC3", false},    // truncated
      {"a\x80z", false},  // lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// A file name shows each byte of no well-formed character as U+FFFD, even where the lossy
// conversion would take a cut sequence as one.
TEST(Utf8TextTest, AShownNameReplacesEachStrayByte) {
  const struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"caf\xE9.png", "caf\uFFFD.png"},      // Latin-1
      {"\xE2\x82.png", "\uFFFD\uFFFD.png"},  // a sequence cut short: one for each byte
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {"\xC3\xA9t\xE9", "\u00E9t\uFFFD"},
      {"\xE5\x86\x99\xE7\x9C\x9F", "\u5199\u771F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name_text(c.bytes), c.shown) << c.bytes;
}

TEST(Utf8TextTest, LossyConversionReplacesEachMaximalIllFormedPart) {
  const std::string_view fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            std::string("a") + std::string(fffd) + "b");
  // A sequence cut short is one replacement; a bad lead byte and a stray continuation are one each.
  EXPECT_EQ(lossy_utf8("\xE2\x82"), fffd);
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x93"
                       "x"),
            std::string(fffd) + "x");
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), std::string(fffd) + std::string(fffd));
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), std::string(fffd) + std::string(fffd) + std::string(fffd));
}

TEST(Utf8TextTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("  F11\t"), "F11");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(trim_white_space("\xE2\x80\x83"
                             "a b\n"),
            "a b");  // em space
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");  // zero-width space is not
  EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
}

TEST(Utf8TextTest, SplitsIntoCharactersWithIllFormedBytesAsReplacements) {
  const auto chars = utf8_chars("a\xC3\xA9\xFF\xF0\x9F\x93\xB7\xE2\x80");
  ASSERT_EQ(chars.size(), 6u);
  const char32_t codes[] = {U'a', U'\u00E9', U'\uFFFD', U'\U0001F4F7', U'\uFFFD', U'\uFFFD'};
  const std::size_t sizes[] = {1, 2, 1, 4, 1, 1};
  for (std::size_t i = 0; i < chars.size(); ++i) {
    EXPECT_EQ(chars[i].code, codes[i]) << i;
    EXPECT_EQ(chars[i].bytes.size(), sizes[i]) << i;
  }
  EXPECT_TRUE(utf8_chars("").empty());
}

TEST(Utf8TextTest, HeadsEndOnCharacterBoundaries) {
  // "a", "é" (2 bytes), "📷" (4 bytes), "b": boundaries at 0, 1, 3, 7 and 8.
  const std::string_view text =
      "a\xC3\xA9\xF0\x9F\x93\xB7"
      "b";
  const struct {
    std::size_t max;
    std::size_t kept;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 7}, {8, 8}, {100, 8}};
  for (const auto& c : cases) EXPECT_EQ(utf8_head(text, c.max).size(), c.kept) << c.max;
  // Ill-formed bytes are characters of their own: a run of stray continuation bytes is cut
  // where the bound falls, and a sequence broken off short does not hold the cut back.
  EXPECT_EQ(utf8_head("\x80\x80\x80\x80\x80", 3).size(), 3u);
  EXPECT_EQ(utf8_head("\xE2\x80"
                      "abc",
                      3)
                .size(),
            3u);
}

TEST(Utf8TextTest, LowersAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("Ctrl+SHIFT+\xC3\x89"), "ctrl+shift+\xC3\x89");
}

TEST(Utf8TextTest, PathsAsText) {
  EXPECT_EQ(path_utf8("/home/\xC3\xA9t\xC3\xA9/a.jpg"), "/home/\xC3\xA9t\xC3\xA9/a.jpg");
  EXPECT_EQ(path_utf8("/home/caf\xE9"), std::nullopt);
  EXPECT_EQ(path_from_utf8("/tmp/\xC3\xA9"), std::filesystem::path("/tmp/\xC3\xA9"));
}

TEST(Utf8Text, WordsSplitAtUnicodeWhiteSpace) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("Page Up"), (Words{"Page", "Up"}));
  EXPECT_EQ(split_white_space("  a\t\xC2\xA0"
                              "b\xE3\x80\x80"
                              "c  "),
            (Words{"a", "b", "c"}));
  EXPECT_EQ(split_white_space(" \n "), Words{});
  EXPECT_EQ(split_white_space("\xFF x"), (Words{"\xFF", "x"}));  // ill-formed bytes are word bytes
}

}  // namespace
}  // namespace rk::platform
