#include "rk-app-core/text/text_recognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "rk-app-core/text/text_test_fixtures.h"
#include "rk-platform/linux_texts.h"

namespace rk::app {
namespace {

using rk::platform::OcrEngine;
using rk::platform::OcrLine;
using rk::platform::OcrRecognizer;

// An engine that records the bitmaps it is given and answers with scripted lines.
struct FakeOcr {
  // An empty value stands for an engine that names no limit, which makes the code fall back to
  // kDefaultOcrLimit.
  std::optional<std::uint32_t> limit = 2600;
  bool has_language = true;
  // The default is a success without lines, so a test that sets nothing sees neither text nor an
  // error.
  std::expected<std::vector<OcrLine>, std::string> answer = std::vector<OcrLine>{};
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // bitmap sizes
};

// Answers from a FakeOcr that it only refers to, as do the recognizers it hands out. The script
// must therefore outlive them, while the engine itself can be a temporary in the call under test.
class FakeEngine final : public OcrEngine {
 public:
  explicit FakeEngine(FakeOcr& script) : script_(script) {}
  std::optional<std::uint32_t> max_image_dimension() const override { return script_.limit; }
  std::unique_ptr<OcrRecognizer> for_user_languages() const override {
    if (!script_.has_language) return nullptr;
    return std::make_unique<Recognizer>(script_);
  }

 private:
  struct Recognizer final : OcrRecognizer {
    explicit Recognizer(FakeOcr& s) : script(s) {}
    std::expected<std::vector<OcrLine>, std::string> recognize(
        std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
        const std::atomic<bool>&) override {
      // The bitmap must match its stated size to the byte, which would catch sides left at their
      // old values after scaling.
      EXPECT_EQ(rgba.size(), std::size_t{w} * h * 4);
      script.seen.emplace_back(w, h);
      return script.answer;
    }
    FakeOcr& script;
  };
  FakeOcr& script_;
};

// A QR reader that records the grey picture and answers with scripted payloads.
class FakeQr final : public QrReader {
 public:
  // The interface makes this method const, so the recorded picture and size are mutable. Both
  // start empty, and stay so when the reader is not called.
  std::vector<std::string> read_payloads(std::span<const std::uint8_t> grey, std::uint32_t w,
                                         std::uint32_t h) const override {
    grey_.assign(grey.begin(), grey.end());
    size_ = {w, h};
    return payloads;
  }
  std::vector<std::string> payloads;
  mutable std::vector<std::uint8_t> grey_;
  mutable std::pair<std::uint32_t, std::uint32_t> size_{0, 0};
};

std::vector<std::uint8_t> grey_image(std::uint32_t w, std::uint32_t h) {
  return std::vector<std::uint8_t>(std::size_t{w} * h * 4, 128);
}

TEST(Greyscale, WeightsRedGreenBlueInIntegersAndIgnoresAlpha) {
  // The four pixels are red, green, blue and white with alphas 0, 255, 9 and 255; a grey value
  // that used alpha would turn the red one black.
  const std::vector<std::uint8_t> rgba = {255, 0, 0,   0, 0,   255, 0,   255,
                                          0,   0, 255, 9, 255, 255, 255, 255};
  // (77 x 255) >> 8 = 76, (150 x 255) >> 8 = 149, (29 x 255) >> 8 = 28, (256 x 255) >> 8 = 255.
  EXPECT_EQ(greyscale(rgba, 4, 1), (std::vector<std::uint8_t>{76, 149, 28, 255}));
}

TEST(RecognizeImageText, LargeImagesAreScaledIntoTheLimitForTextOnly) {
  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint32_t w, h;
    std::pair<std::uint32_t, std::uint32_t> ocr;
  };
  // The longer side decides the scale and the other is rounded: 2000 x 2600 / 3000 = 1733.3 gives
  // 1733, and 800 x 1000 / 1200 = 666.7 gives 667. In the 2601 case the engine gets a side one
  // pixel over its limit.
  const Case cases[] = {
      {2600, 3000, 2000, {2600, 1733}},
      {2600, 2601, 1000, {2601, 1000}},          // 0.9996 is within 0.1 %: unscaled
      {std::nullopt, 3000, 2000, {2600, 1733}},  // no limit named: 2600
      {1000, 800, 1200, {667, 1000}},
  };
  for (const Case& c : cases) {
    FakeOcr script;
    script.limit = c.limit;
    FakeQr qr;
    const ImageTextResult result =
        recognize_image_text(grey_image(c.w, c.h), c.w, c.h, FakeEngine(script), qr);
    EXPECT_EQ(result.error, std::nullopt);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0], c.ocr) << c.w << "x" << c.h;
    EXPECT_EQ(qr.size_, std::make_pair(c.w, c.h));  // codes are read at full size
    EXPECT_EQ(qr.grey_.size(), std::size_t{c.w} * c.h);
  }
}

TEST(RecognizeImageText, LinesBecomeTidyBlocksInReadingOrder) {
  FakeOcr script;
  // Bitmap 100 x 100: lines 10 px tall; the second sits 5 px below the first, the third 7 px
  // below the second; the last repeats the block before it.
  script.answer = std::vector<OcrLine>{
      {"  world ", {{0, 15, 40, 10}}}, {"hello", {{0, 0, 40, 10}}}, {"next", {{0, 32, 40, 10}}},
      {"   ", {{0, 60, 10, 10}}},      {"next", {{0, 80, 40, 10}}},
  };
  FakeQr qr;
  const ImageTextResult result =
      recognize_image_text(grey_image(100, 100), 100, 100, FakeEngine(script), qr);
  // The 5 px gap joins "hello" and "world" into one block with a single space, and the 7 px gap
  // starts a new one. The blank line vanishes, and so does the second "next", because it equals
  // the block before it.
  EXPECT_EQ(result.lines, (std::vector<std::string>{"hello world", "next"}));
  EXPECT_TRUE(result.codes.empty());
  EXPECT_EQ(result.error, std::nullopt);
}

TEST(RecognizeImageText, QrPayloadsKeepOrderBlanksAndRepeatsButNotBadUtf8OrEmpty) {
  FakeOcr script;
  FakeQr qr;
  // The lone E9 byte opens a sequence that never continues, and 82 A0 starts with a continuation
  // byte, so neither is valid UTF-8. Spaces around a payload are part of it and stay.
  qr.payloads = {" padded ", "same", "", "caf\xE9", "same", "\x82\xA0"};
  const ImageTextResult result =
      recognize_image_text(grey_image(8, 8), 8, 8, FakeEngine(script), qr);
  EXPECT_EQ(result.codes, (std::vector<std::string>{" padded ", "same", "same"}));
}

TEST(RecognizeImageText, FailuresKeepTheCodes) {
  FakeQr qr;
  qr.payloads = {"code"};
  {
    FakeOcr script;
    // A null recognizer ends the run after the QR step, so the code is already in the result.
    script.has_language = false;
    const auto result = recognize_image_text(grey_image(8, 8), 8, 8, FakeEngine(script), qr);
    EXPECT_EQ(result.codes, std::vector<std::string>{"code"});
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.error, std::string(rk::platform::texts::kNoOcrLanguage));
  }
  {
    FakeOcr script;
    script.answer = std::unexpected("TessBaseAPI::Recognize: the recognition failed");
    const auto result = recognize_image_text(grey_image(8, 8), 8, 8, FakeEngine(script), qr);
    EXPECT_EQ(result.codes, std::vector<std::string>{"code"});
    EXPECT_EQ(result.error,
              "Text recognition failed (TessBaseAPI::Recognize: the recognition failed)");
  }
}

TEST(RecognizeImageText, NoPixelsFailWithoutCallingAnything) {
  struct Case {
    std::vector<std::uint8_t> pixels;
    std::uint32_t w, h;
  };
  // In turn: no picture, fewer than four bytes, a zero width, and 20 claimed pixels over a buffer
  // of 16.
  const Case cases[] = {
      {{}, 0, 0}, {{1, 2, 3}, 1, 1}, {grey_image(4, 4), 0, 4}, {grey_image(4, 4), 4, 5}};
  for (const Case& c : cases) {
    FakeOcr script;
    FakeQr qr;
    // This payload would show up in the codes if the reader were called.
    qr.payloads = {"never"};
    const auto result = recognize_image_text(c.pixels, c.w, c.h, FakeEngine(script), qr);
    EXPECT_TRUE(result.codes.empty());
    EXPECT_EQ(result.error, "Text recognition failed");
    EXPECT_TRUE(script.seen.empty());
  }
}

TEST(RecognizeImageText, NoLinesIsNoError) {
  FakeOcr script;
  FakeQr qr;
  const auto result = recognize_image_text(grey_image(8, 8), 8, 8, FakeEngine(script), qr);
  EXPECT_TRUE(result.lines.empty());
  EXPECT_EQ(result.error, std::nullopt);
}

// Real Tesseract and ZXing over a rendered picture: "HELLO WORLD", two equal QR codes and one
// whose payload is Latin-1, not UTF-8.
class RealBackends : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, because rendering starts several external programs.
  // If a tool fails, the helpers return an empty path or list, so the failure appears later as an
  // empty picture.
  static void SetUpTestSuite() {
    const auto code = testing::qr_png("equal", kPayload);
    const auto latin1 = testing::qr_png("latin1", "caf\xE9 cr\xE8me");
    pixels_ = new std::vector<std::uint8_t>(testing::magick_rgba(
        fmt::format("-size 1200x520 xc:white -font DejaVu-Sans -pointsize 48 -fill black "
                    "-annotate +60+90 'HELLO WORLD' '{0}' -geometry +60+170 -composite "
                    "'{0}' -geometry +460+170 -composite '{1}' -geometry +860+170 -composite",
                    code.string(), latin1.string())));
  }
  static void TearDownTestSuite() { delete pixels_; }

  static constexpr const char* kPayload = " QR payload ";
  // Shared by the tests, which pass it by value: each recognition consumes its own copy and the
  // picture stays as rendered.
  static std::vector<std::uint8_t>* pixels_;
};
std::vector<std::uint8_t>* RealBackends::pixels_ = nullptr;

TEST_F(RealBackends, TwoCodesAndOneLine) {
  // Stops here when the picture could not be rendered, rather than failing later with puzzling
  // results.
  ASSERT_EQ(pixels_->size(), 1200u * 520 * 4);
  const auto engine =
      rk::platform::make_ocr_engine({"/usr/share/tesseract-ocr/5/tessdata", {"en_US.UTF-8"}});
  const auto qr = make_zxing_qr_reader();
  const ImageTextResult result = recognize_image_text(*pixels_, 1200, 520, *engine, *qr);
  // The third code is read but dropped for its Latin-1 bytes. The spaces around the payload
  // survive the real reader too.
  EXPECT_EQ(result.codes, (std::vector<std::string>{kPayload, kPayload}));
  EXPECT_EQ(result.lines, std::vector<std::string>{"HELLO WORLD"});
  EXPECT_EQ(result.error, std::nullopt);
}

TEST(ZxingQrReader, PayloadsAreTheRawSegmentBytes) {
  struct Case {
    const char* name;
    std::string payload;
    const char* mode;
  };
  // The reader returns bytes without judging them: Latin-1 and Shift JIS come back unconverted
  // here, and the UTF-8 filter applies only in recognize_image_text.
  const Case cases[] = {
      {"utf8", "Gr\u00FC\u00DFe \u2713", "-8"},
      {"latin1-bytes", "caf\xE9 cr\xE8me", "-8"},
      {"kanji", "\x88\x9F\x88\xA0", "-k"},  // two kanji in Shift JIS
      {"alnum", "HELLO 123", ""},
  };
  const auto reader = make_zxing_qr_reader();
  for (const Case& c : cases) {
    const auto png = testing::qr_png(c.name, c.payload, c.mode);
    const std::vector<std::uint8_t> rgba = testing::magick_rgba(fmt::format("'{}'", png.string()));
    ASSERT_FALSE(rgba.empty()) << c.name;
    // Raw RGBA carries no size, but a QR picture is square, so its side is the root of the pixel
    // count. A code of 21 modules with its margins is (21 + 8) x 6 = 174 px wide, and 30276 pixels
    // lead back to 174.
    const auto side = static_cast<std::uint32_t>(std::lround(std::sqrt(rgba.size() / 4)));
    EXPECT_EQ(reader->read_payloads(greyscale(rgba, side, side), side, side),
              std::vector<std::string>{c.payload})
        << c.name;
  }
}

TEST_F(RealBackends, EmptyLanguageFolderGivesTheLanguageErrorAndKeepsTheCodes) {
  // The folder exists but holds no language data, so the engine can be made and the lack of a
  // language only shows once the codes have been read.
  const auto empty = testing::scratch_dir() / "no-languages";
  std::filesystem::create_directories(empty);
  const auto engine = rk::platform::make_ocr_engine({empty, {"en_US.UTF-8"}});
  const ImageTextResult result =
      recognize_image_text(*pixels_, 1200, 520, *engine, *make_zxing_qr_reader());
  EXPECT_EQ(result.codes, (std::vector<std::string>{kPayload, kPayload}));
  EXPECT_TRUE(result.lines.empty());
  EXPECT_EQ(result.error, std::string(rk::platform::texts::kNoOcrLanguage));
}

}  // namespace
}  // namespace rk::app
