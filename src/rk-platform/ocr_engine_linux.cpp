// The OCR engine on Linux: Tesseract 5 with the language data files of its tessdata folder.

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <system_error>

#include "env.h"
#include "ocr_engine.h"
#include "utf8_text.h"

namespace rk::platform {
namespace {

// Where Debian's tesseract-ocr-* packages put the language data.
constexpr const char* kDefaultLanguageFolder = "/usr/share/tesseract-ocr/5/tessdata";

// Words Tesseract itself doubts are left out: on photos and codes it reads texture as short
// words of letters at confidences of 20 to 40, where printed text scores 80 and more.
constexpr float kMinWordConfidence = 50.0f;

// ISO 639-1 language codes and the names of Tesseract's language data for them.
struct LanguageName {
  std::string_view iso;
  std::string_view tesseract;
};
constexpr std::array<LanguageName, 72> kLanguages = {{
    {"af", "afr"}, {"am", "amh"}, {"ar", "ara"}, {"az", "aze"}, {"be", "bel"}, {"bg", "bul"},
    {"bn", "ben"}, {"bs", "bos"}, {"ca", "cat"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"},
    {"de", "deu"}, {"el", "ell"}, {"en", "eng"}, {"eo", "epo"}, {"es", "spa"}, {"et", "est"},
    {"eu", "eus"}, {"fa", "fas"}, {"fi", "fin"}, {"fr", "fra"}, {"ga", "gle"}, {"gl", "glg"},
    {"gu", "guj"}, {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"}, {"hy", "hye"},
    {"id", "ind"}, {"is", "isl"}, {"it", "ita"}, {"ja", "jpn"}, {"ka", "kat"}, {"kk", "kaz"},
    {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"}, {"lo", "lao"}, {"lt", "lit"}, {"lv", "lav"},
    {"mk", "mkd"}, {"ml", "mal"}, {"mn", "mon"}, {"mr", "mar"}, {"ms", "msa"}, {"mt", "mlt"},
    {"my", "mya"}, {"nb", "nor"}, {"ne", "nep"}, {"nl", "nld"}, {"nn", "nor"}, {"no", "nor"},
    {"pa", "pan"}, {"pl", "pol"}, {"pt", "por"}, {"ro", "ron"}, {"ru", "rus"}, {"si", "sin"},
    {"sk", "slk"}, {"sl", "slv"}, {"sq", "sqi"}, {"sv", "swe"}, {"sw", "swa"}, {"ta", "tam"},
    {"te", "tel"}, {"th", "tha"}, {"tr", "tur"}, {"uk", "ukr"}, {"vi", "vie"}, {"yi", "yid"},
}};

// Tesseract's name for a locale name ("de_DE.UTF-8" -> "deu"); empty when it has none.
std::string tesseract_language(std::string_view locale) {
  std::string_view modifier;
  if (const auto at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  locale = locale.substr(0, locale.find('.'));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "eng";
  const auto cut = locale.find_first_of("_-");
  const std::string language = ascii_lower(locale.substr(0, cut));
  const std::string region =
      cut == std::string_view::npos ? std::string() : ascii_lower(locale.substr(cut + 1));
  if (language == "zh") {
    return region == "tw" || region == "hk" || region == "mo" ? "chi_tra" : "chi_sim";
  }
  if (language == "sr") return modifier == "latin" ? "srp_latn" : "srp";
  for (const LanguageName& name : kLanguages) {
    if (name.iso == language) return std::string(name.tesseract);
  }
  return {};
}

// Tesseract writes its warnings to this file instead of standard error. It is one global of
// the library, set once before the first engine starts.
void quiet_tesseract_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
  });
}

class TesseractRecognizer final : public OcrRecognizer {
 public:
  explicit TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api)
      : api_(std::move(api)) {}
  ~TesseractRecognizer() override { api_->End(); }

  std::expected<std::vector<OcrLine>, std::string> recognize(
      std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
      const std::atomic<bool>& stop) override {
    if (width == 0 || height == 0 || width > INT32_MAX / 4 || height > INT32_MAX ||
        rgba.size() / 4 / width < height) {
      return std::unexpected("TessBaseAPI::SetImage: the bitmap is empty or too short");
    }
    // Tesseract's OpenMP teams follow the machine's load instead of its core count: on a busy
    // machine fixed teams wait for each other at every step of the recognizer's network.
    omp_set_dynamic(1);
    api_->SetImage(rgba.data(), static_cast<int>(width), static_cast<int>(height), 4,
                   static_cast<int>(width) * 4);
    // The engine asks its monitor between words whether to go on.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* flag, int) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
    monitor.cancel_this = const_cast<std::atomic<bool>*>(&stop);
    const int recognized = api_->Recognize(&monitor);
    if (stop.load()) {
      api_->Clear();
      return std::unexpected("TessBaseAPI::Recognize: stopped");
    }
    if (recognized != 0) {
      return std::unexpected("TessBaseAPI::Recognize: the recognition failed");
    }
    std::vector<OcrLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it) return lines;  // nothing on the page
    OcrLine line;
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) line = {};
      add_word(*it, line);
      if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
          !line.words.empty()) {
        lines.push_back(std::move(line));
        line = {};
      }
    } while (it->Next(tesseract::RIL_WORD));
    if (!line.words.empty()) lines.push_back(std::move(line));
    api_->Clear();
    return lines;
  }

 private:
  static void add_word(tesseract::ResultIterator& it, OcrLine& line) {
    const std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_WORD));
    if (!text || it.Confidence(tesseract::RIL_WORD) < kMinWordConfidence) return;
    const std::string_view word = trim_white_space(text.get());
    int left = 0, top = 0, right = 0, bottom = 0;
    if (word.empty() || !it.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) return;
    if (!line.text.empty()) line.text += ' ';
    line.text += word;
    line.words.push_back({static_cast<float>(left), static_cast<float>(top),
                          static_cast<float>(right - left), static_cast<float>(bottom - top)});
  }

  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

class TesseractEngine final : public OcrEngine {
 public:
  explicit TesseractEngine(OcrSetup setup) : setup_(std::move(setup)) {}

  // Tesseract names no limit of its own.
  std::optional<std::uint32_t> max_image_dimension() const override { return std::nullopt; }

  std::unique_ptr<OcrRecognizer> for_user_languages() const override {
    const std::vector<std::string> languages = installed_ocr_languages(setup_);
    if (languages.empty()) return nullptr;
    std::string joined;
    for (const std::string& language : languages) {
      if (!joined.empty()) joined += '+';
      joined += language;
    }
    quiet_tesseract_messages();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(setup_.language_folder.c_str(), joined.c_str(), tesseract::OEM_DEFAULT) != 0) {
      return nullptr;  // a damaged language file: no usable language
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return std::make_unique<TesseractRecognizer>(std::move(api));
  }

 private:
  OcrSetup setup_;
};

}  // namespace

OcrSetup system_ocr_setup() {
  OcrSetup setup;
  const std::optional<std::string> prefix = env_value("TESSDATA_PREFIX");
  setup.language_folder = prefix && !prefix->empty() ? *prefix : kDefaultLanguageFolder;
  if (const std::optional<std::string> list = env_value("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (colon != 0) setup.user_languages.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const std::optional<std::string> locale = env_value(name); locale && !locale->empty()) {
      setup.user_languages.push_back(*locale);
      break;
    }
  }
  if (setup.user_languages.empty()) setup.user_languages.emplace_back("C");
  return setup;
}

std::vector<std::string> installed_ocr_languages(const OcrSetup& setup) {
  std::vector<std::string> installed;
  for (const std::string& locale : setup.user_languages) {
    std::string language = tesseract_language(locale);
    if (language.empty() || std::ranges::find(installed, language) != installed.end()) continue;
    std::error_code error;
    if (std::filesystem::is_regular_file(setup.language_folder / (language + ".traineddata"),
                                         error)) {
      installed.push_back(std::move(language));
    }
  }
  return installed;
}

std::unique_ptr<OcrEngine> make_ocr_engine(OcrSetup setup) {
  return std::make_unique<TesseractEngine>(std::move(setup));
}

}  // namespace rk::platform
