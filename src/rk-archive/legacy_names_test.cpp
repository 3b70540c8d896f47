// The code page of an archive's legacy member names, over the names that archivers of each
// system write: a few names give the detector little to go on, and DOS names must stay in 437.
#include "rk-archive/legacy_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rk-archive/archive_test_support.h"

namespace rk::archive {
namespace {

using testing::encoded_in;

struct Case {
  const char* written_in;
  std::vector<std::string> names;
  const char* read_in;
};

TEST(LegacyNames, EachArchiveIsReadInTheCodePageItWasWrittenIn) {
  const Case cases[] = {
      // DOS names in code page 437: the detector answers nothing or a Western code page
      // (MAC-CENTRALEUROPE, WINDOWS-1252, IBM852, VISCII ...), and they stay in 437.
      {"CP437", {"Straße_ä.png"}, "CP437"},
      {"CP437", {"Größe.jpg"}, "CP437"},
      {"CP437", {"café.jpg"}, "CP437"},
      {"CP437", {"ü.png"}, "CP437"},
      {"CP437", {"Ñu.png"}, "CP437"},
      {"CP437", {"résumé.jpg", "naïve.png", "señor.png"}, "CP437"},
      {"CP437", {"Müller/Bäcker.jpg", "Ärger.png", "Ångström/Ölbild.png"}, "CP437"},
      // ... also with signs beside the letters, which no other code page reads as a name.
      {"CP437", {"Ofen 20°C.jpg"}, "CP437"},
      {"CP437", {"½ Größe.png", "Preis £5.jpg"}, "CP437"},
      // ... and box drawing, whose bytes Shift-JIS reads as half-width katakana alone.
      {"CP437", {"a.png", "╔═╗ menu.png"}, "CP437"},
      // Japanese Windows (code page 932), alone or with others: the issue's name reads as
      // box drawing in 437.
      {"CP932", {"写真_日本語.png"}, "CP932"},
      {"CP932", {"写真.jpg"}, "CP932"},
      {"CP932", {"東京/夜景.jpg"}, "CP932"},
      {"CP932", {"写真_日本語.png", "東京/夜景.jpg", "新しいフォルダー/猫.jpg"}, "CP932"},
      // 表 and ソ end in 0x5C, the ASCII backslash, which is no separator in 932.
      {"CP932", {"表示/ソフト.png", "写真_日本語.png", "東京/夜景.jpg"}, "CP932"},
      // Russian DOS and Windows archivers (IBM866).
      {"IBM866", {"Фото_noflag.png"}, "IBM866"},
      {"IBM866", {"Дом.jpg"}, "IBM866"},
      {"IBM866", {"Отпуск/море.jpg", "Привет.png"}, "IBM866"},
      // Russian Unix (KOI8-R): libarchive's fixtures hold these two; in IBM866 the capitals
      // read "ЁЄщўхЇ".
      {"KOI8-R", {"ПРИВЕТ"}, "KOI8-R"},
      {"KOI8-R", {"привет", "ПРИВЕТ"}, "KOI8-R"},
      // Other systems, told apart by the detector over several names.
      {"WINDOWS-1251", {"Фото.png"}, "WINDOWS-1251"},
      {"WINDOWS-1251", {"Фото.png", "Привет.png"}, "WINDOWS-1251"},
      {"GB18030", {"中文图片.png", "新建文件夹/图片.jpg"}, "GB18030"},
      {"CP949", {"새_폴더/사진.png"}, "CP949"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> stored;
    for (const std::string& name : c.names) stored.push_back(encoded_in(c.written_in, name));
    const std::vector<std::string_view> views(stored.begin(), stored.end());
    EXPECT_EQ(legacy_name_code_page(views), c.read_in) << c.names.front();
    EXPECT_EQ(legacy_names_to_utf8(views), c.names) << c.names.front();
  }
}

TEST(LegacyNames, WhatNoOtherCodePageFitsStaysIn437) {
  // A code page is taken only when every name converts in it, so no name loses a byte: what
  // reads as neither Latin, Cyrillic nor Japanese text keeps its 437 reading.
  const std::string symbols = "\x80\xb0\xdb\xfe\xff.png";
  const std::vector<std::string_view> one{symbols};
  EXPECT_EQ(legacy_name_code_page(one), "CP437");
  EXPECT_EQ(legacy_names_to_utf8(one).front(), cp437_to_utf8(symbols));
  EXPECT_EQ(cp437_to_utf8(symbols), "\u00c7\u2591\u2588\u25a0\u00a0.png");
  EXPECT_TRUE(legacy_names_to_utf8({}).empty());
}

}  // namespace
}  // namespace rk::archive
