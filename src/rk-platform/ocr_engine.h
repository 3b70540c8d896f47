#pragma once
// Text recognition by the system's OCR engine: the engine's size limit, a recognizer for the
// user's languages (none when none of them is installed), and recognition of an RGBA8 bitmap
// into lines of text with the rectangles of their words.
//
//   auto engine = make_ocr_engine(system_ocr_setup());
//   if (auto recognizer = engine->for_user_languages())
//     auto lines = recognizer->recognize(rgba, width, height);
//
// On Linux the engine is Tesseract 5: the installed language data files (".traineddata") are the
// installed languages, and the user's languages come from the locale. An OcrEngine is read only
// and may be shared by any number of threads; every recognizer owns its own engine state and is
// used by one thread at a time. Recognition blocks the calling thread until it is done; the
// engine's own worker threads live inside the call.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-platform/job_threads.h"

namespace rk::platform {

// A word's rectangle in bitmap pixels.
struct OcrRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const OcrRect&) const = default;
};

// One recognised line: its text (UTF-8) and its words' rectangles, in reading order.
struct OcrLine {
  std::string text;
  std::vector<OcrRect> words;
  bool operator==(const OcrLine&) const = default;
};

class OcrRecognizer {
 public:
  virtual ~OcrRecognizer() = default;
  // The lines of an RGBA8 bitmap (4 bytes a pixel, rows top to bottom without gaps; rgba holds
  // width x height x 4 bytes), in the engine's order. The error is the platform's text for the
  // failure, naming the failed call. A raised stop flag ends the recognition early (between
  // words), with an error.
  virtual std::expected<std::vector<OcrLine>, std::string> recognize(
      std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
      const std::atomic<bool>& stop) = 0;
  std::expected<std::vector<OcrLine>, std::string> recognize(std::span<const std::uint8_t> rgba,
                                                             std::uint32_t width,
                                                             std::uint32_t height) {
    return recognize(rgba, width, height, kNeverStopped);
  }
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The largest width or height the engine accepts; none when the engine names no limit.
  virtual std::optional<std::uint32_t> max_image_dimension() const = 0;
  // A recognizer for the user's installed languages; none when no language of the user is
  // installed or the engine cannot be started with them.
  virtual std::unique_ptr<OcrRecognizer> for_user_languages() const = 0;
};

// Where the engine finds its languages and which the user reads.
struct OcrSetup {
  // The folder of the language data files.
  std::filesystem::path language_folder;
  // The user's languages, most preferred first, as locale names ("de_DE.UTF-8", "pt_BR",
  // "sr_RS@latin", "en").
  std::vector<std::string> user_languages;
};

// This system's setup: the language folder from TESSDATA_PREFIX, else Tesseract's own folder;
// the user's languages from LANGUAGE (a ':'-separated list), then the first of LC_ALL,
// LC_MESSAGES and LANG that is set. The "C" and "POSIX" locales, and no locale at all, read
// English.
OcrSetup system_ocr_setup();

// The engine's names of the user's languages that are installed in the language folder, in the
// user's order and without repeats ("deu", "chi_tra", "eng").
std::vector<std::string> installed_ocr_languages(const OcrSetup& setup);

std::unique_ptr<OcrEngine> make_ocr_engine(OcrSetup setup);

}  // namespace rk::platform
