/*
 * Checks the OCR engine on two levels: which languages it picks for a list of locales, and what it
 * reads from real pixels. The language tests fill a scratch folder with fake data files, so they
 * don't depend on what is installed. The recognition tests use the system's English data, and one
 * of them also needs ImageMagick and the DejaVu Sans font to draw its picture.
 */
#include "rk-platform/ocr_engine.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kInstalledLanguages = "/usr/share/tesseract-ocr/5/tessdata";

class OcrEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folders;
    // clearing it first drops leftovers of an earlier process with the same id.
    dir_ = fs::temp_directory_path() /
           ("rk-ocr-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // ImageMagick's rendering of the arguments as raw RGBA8 bytes.
  std::vector<std::uint8_t> render(const std::string& args) {
    const fs::path out = dir_ / "picture.rgba";
    // The shell splits args, so texts with spaces must bring their own quotes. A failed command
    // gives an empty vector, which the caller has to check for.
    const std::string command =
        fmt::format("convert {} -depth 8 'rgba:{}' 2>/dev/null", args, out.string());
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(OcrEngineTest, InstalledLanguagesFollowTheUsersOrderWithoutRepeats) {
  for (const char* name : {"deu", "eng", "chi_tra", "srp_latn"}) {
    // The content doesn't matter here: the lookup only asks whether a regular file of that name
    // exists.
    std::ofstream(dir_ / fmt::format("{}.traineddata", name)) << "x";
  }
  struct Case {
    std::vector<std::string> locales;
    std::vector<std::string> expected;
  };
  // In the first case fr_FR maps to "fra", which has no file, and "en" repeats the "eng" of en_GB,
  // so deu and eng remain.
  const Case cases[] = {
      {{"de_DE.UTF-8", "fr_FR", "en_GB", "en"}, {"deu", "eng"}},
      {{"en_US.UTF-8", "de"}, {"eng", "deu"}},
      {{"C"}, {"eng"}},
      {{"POSIX"}, {"eng"}},
      {{"zh_TW.UTF-8", "zh_CN"}, {"chi_tra"}},  // chi_sim is not installed
      {{"sr_RS@latin"}, {"srp_latn"}},
      {{"fr_FR", "xx_YY"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installed_ocr_languages({dir_, c.locales}), c.expected) << c.locales.front();
  }
}

TEST_F(OcrEngineTest, EmptyLanguageFolderGivesNoRecognizer) {
  const auto engine = make_ocr_engine({dir_, {"en_US.UTF-8"}});
  EXPECT_EQ(engine->for_user_languages(), nullptr);
}

TEST_F(OcrEngineTest, DamagedLanguageFileGivesNoRecognizer) {
  // The file passes the lookup by name, so the null comes from Tesseract's failed Init.
  std::ofstream(dir_ / "eng.traineddata") << "not a language model";
  const auto engine = make_ocr_engine({dir_, {"en"}});
  EXPECT_EQ(engine->for_user_languages(), nullptr);
}

TEST_F(OcrEngineTest, TesseractReadsRenderedLinesWithWordBoxes) {
  const std::vector<std::uint8_t> rgba = render(
      "-size 700x260 xc:white -font DejaVu-Sans -pointsize 40 -fill black "
      "-annotate +40+80 'HELLO WORLD' -annotate +40+190 'Second line here'");
  ASSERT_EQ(rgba.size(), 700u * 260 * 4);
  const auto engine = make_ocr_engine({kInstalledLanguages, {"en_US.UTF-8"}});
  EXPECT_EQ(engine->max_image_dimension(), std::nullopt);
  const auto recognizer = engine->for_user_languages();
  ASSERT_NE(recognizer, nullptr);
  const auto lines = recognizer->recognize(rgba, 700, 260);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "HELLO WORLD");
  EXPECT_EQ((*lines)[1].text, "Second line here");
  ASSERT_EQ((*lines)[0].words.size(), 2u);
  const OcrRect hello = (*lines)[0].words[0];
  // The text's baseline is at y 80 and it starts at x 40; 40-point capitals are about 29 px tall.
  EXPECT_NEAR(hello.x, 40, 6);
  EXPECT_NEAR(hello.y + hello.height, 80, 6);
  EXPECT_NEAR(hello.height, 29, 6);
  EXPECT_GT((*lines)[0].words[1].x, hello.x + hello.width);
  // A recognizer serves more than one bitmap.
  const auto again = recognizer->recognize(rgba, 700, 260);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *lines);
}

TEST_F(OcrEngineTest, BlankBitmapHasNoLinesAndShortBitmapFails) {
  // The engine is a temporary that ends with this statement; the recognizer lives on because it
  // owns its Tesseract state.
  const auto recognizer = make_ocr_engine({kInstalledLanguages, {"en"}})->for_user_languages();
  ASSERT_NE(recognizer, nullptr);
  const std::vector<std::uint8_t> white(64 * 48 * 4, 255);
  const auto lines = recognizer->recognize(white, 64, 48);
  ASSERT_TRUE(lines.has_value());
  EXPECT_TRUE(lines->empty());
  // 64 x 48 x 4 = 12288 bytes hold 48 rows, one short of 49. In the next call the zero width is
  // refused before anything is divided by it.
  EXPECT_FALSE(recognizer->recognize(white, 64, 49).has_value());
  EXPECT_FALSE(recognizer->recognize({}, 0, 0).has_value());
}

}  // namespace
}  // namespace rk::platform
