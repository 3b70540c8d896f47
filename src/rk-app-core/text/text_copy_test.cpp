#include "rk-app-core/text/text_copy.h"

#include <gtest/gtest.h>

namespace rk::app {
namespace {

TEST(CopyOutcome, ClipboardTextAndToastByCounts) {
  struct Case {
    ImageTextResult result;
    std::string text;
    std::string toast;
  };
  const Case cases[] = {
      // 5 + 5 characters, one of them two bytes: the line feed and the extra byte don't count.
      {{{}, {"hello", "w\u00F6rld"}, {}}, "hello\nw\u00F6rld", "Copied 10 characters"},
      {{{"https://x.example"}, {"block"}, {}},
       "https://x.example\nblock",
       "Copied text + 1 QR code"},
      {{{"a", "b", "c"}, {}, {}}, "a\nb\nc", "Copied 3 QR codes"},
      {{{"one"}, {}, {}}, "one", "Copied 1 QR code"},
      {{{"x", "y"}, {"t"}, {}}, "x\ny\nt", "Copied text + 2 QR codes"},
      // A payload keeps its own blanks and line feeds.
      {{{" line 1\nline 2 "}, {}, {}}, " line 1\nline 2 ", "Copied 1 QR code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_recognized_text(c.result), c.text);
    EXPECT_EQ(copied_text_message(c.result), c.toast);
  }
  EXPECT_EQ(join_recognized_text({}), "");
}

TEST(CopyOutcome, OnlyAToastWithoutCodesAndBlocks) {
  EXPECT_EQ(copy_recognized_text({}), (CopyOutcome{std::nullopt, "No text found"}));
  EXPECT_EQ(copy_recognized_text({{}, {}, "Text recognition failed"}),
            (CopyOutcome{std::nullopt, "Text recognition failed"}));
  // With something to copy, an OCR failure beside the codes is not shown.
  EXPECT_EQ(copy_recognized_text({{"code"}, {}, "Text recognition failed"}),
            (CopyOutcome{"code", "Copied 1 QR code"}));
}

}  // namespace
}  // namespace rk::app
