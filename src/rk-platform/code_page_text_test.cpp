#include "rk-platform/code_page_text.h"

#include <gtest/gtest.h>

namespace rk::platform {
namespace {

TEST(CodePageText, ConvertsAndMarksWhatDoesNotConvert) {
  auto sjis = CodePageText::open("CP932");
  ASSERT_TRUE(sjis);
  bool exact = false;
  EXPECT_EQ(sjis->to_utf8("\x8e\xca\x90\x5e.png", &exact), "\u5199\u771f.png");
  EXPECT_TRUE(exact);
  // A lead byte followed by a byte that cannot end a character, and one cut off at the end:
  // each becomes U+FFFD and the rest still converts.
  EXPECT_EQ(sjis->to_utf8("a\x81\x20z\x81", &exact), "a\ufffd z\ufffd");
  EXPECT_FALSE(exact);
  EXPECT_EQ(sjis->to_utf8("", &exact), "");
  EXPECT_TRUE(exact);
  auto cyrillic = CodePageText::open("IBM866");
  ASSERT_TRUE(cyrillic);
  EXPECT_EQ(cyrillic->to_utf8("\x94\xae\xe2\xae"), "\u0424\u043e\u0442\u043e");
  EXPECT_FALSE(CodePageText::open("NO-SUCH-CODE-PAGE"));
}

}  // namespace
}  // namespace rk::platform
