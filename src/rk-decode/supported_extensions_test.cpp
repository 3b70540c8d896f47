/*
 * Checks the extension lookup against chosen spellings, then against every entry of the list
 * itself.
 */
#include "rk-decode/supported_extensions.h"

#include <gtest/gtest.h>

namespace rk::decode {
namespace {

TEST(SupportedImageExtensions, AnswersByLowerCasedExtension) {
  struct Case {
    std::string_view ext;
    bool supported;
  };
  // "heics" and "jpeg2" just fill the five-letter buffer and fail in the search; "avifss", at six,
  // is refused by length.
  const Case cases[] = {
      {"jpg", true},   {"HIF", true}, {"Jpe", true},  {"svgz", true},   {"SVGZ", true},
      {"avif", true},  {"", false},   {"pcx", false}, {"heics", false}, {"jpeg2", false},
      {".jpg", false}, {"jp", false}, {"mp4", false}, {"AVIFS", true},  {"avifss", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_supported_image_extension(c.ext), c.supported) << c.ext;
}

TEST(SupportedImageExtensions, EveryListedExtensionIsLowerCaseAndAccepted) {
  for (const auto ext : kSupportedImageExtensions) {
    // A capital in the list could never match, since the lookup folds its argument first.
    for (const char c : ext) EXPECT_FALSE(c >= 'A' && c <= 'Z') << ext;
    EXPECT_TRUE(is_supported_image_extension(ext)) << ext;
  }
}

}  // namespace
}  // namespace rk::decode
