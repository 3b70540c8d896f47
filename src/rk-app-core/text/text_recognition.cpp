/*
 * Turns one RGBA8 picture into QR payloads and tidy text blocks, with failures reported as text
 * inside the result. The codes are read first, from the full-size pixels, so they are already in
 * the result when a later step fails. The pixels are then scaled down if a side exceeds the
 * engine's limit and recognised, and the engine's lines pass through ordering, grouping and
 * tidying. The stop flag is polled between these steps and also handed to the recogniser.
 */
#include "rk-app-core/text/text_recognition.h"

#include <fmt/format.h>

#include "rk-app-core/text/text_lines.h"
#include "rk-decode/fit_within.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

constexpr const char* kRecognitionFailed = "Text recognition failed";
// A raised stop flag ends the job at the next step boundary: the QR read, the engine's start and
// its page layout do not look at the flag themselves.
constexpr const char* kRecognitionStopped = "Text recognition failed (stopped)";

// True, with the result's error set, when the stop flag is up.
bool stopped(const std::atomic<bool>& stop, ImageTextResult& result) {
  if (!stop.load()) return false;
  result.error = kRecognitionStopped;
  return true;
}

// Whether the list holds exactly the width x height pixels it claims.
bool holds_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  // A zero side is refused here, since 0 pixels would fit in any buffer. A longer buffer passes,
  // but a 4 x 5 claim over 64 bytes does not, as 20 > 16. Dividing the byte count avoids
  // multiplying the pixel count by 4, which could overflow 64 bits for huge sides.
  if (width == 0 || height == 0) return false;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  return pixels <= rgba.size() / 4;
}

std::vector<std::string> read_qr_codes(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height, const QrReader& qr_reader) {
  std::vector<std::string> codes;
  if (rgba.size() < 4 || !holds_pixels(rgba, width, height)) return codes;
  for (std::string& payload :
       qr_reader.read_payloads(greyscale(rgba, width, height), width, height)) {
    if (!payload.empty() && rk::platform::is_valid_utf8(payload)) {
      codes.push_back(std::move(payload));
    }
  }
  return codes;
}

}  // namespace

std::vector<std::uint8_t> greyscale(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height) {
  // The smaller of claim and buffer wins, so the loop stays inside the span even when the sides
  // claim too much.
  const std::size_t count = std::min<std::size_t>(std::size_t{width} * height, rgba.size() / 4);
  std::vector<std::uint8_t> grey(count);
  const std::uint8_t* p = rgba.data();
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    // The weights add up to 256, so white gives (256 x 255) >> 8 = 255 and the result fits a byte.
    grey[i] = static_cast<std::uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8);
  }
  return grey;
}

ImageTextResult recognize_image_text(std::vector<std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, const rk::platform::OcrEngine& engine,
                                     const QrReader& qr_reader, const std::atomic<bool>& stop) {
  ImageTextResult result;
  if (stopped(stop, result)) return result;
  result.codes = read_qr_codes(pixels, width, height, qr_reader);
  if (stopped(stop, result)) return result;
  if (!holds_pixels(pixels, width, height)) {
    result.error = kRecognitionFailed;
    return result;
  }

  // The engine sees a copy within its limit; the full-size pixels go as soon as it exists.
  const std::uint32_t limit = engine.max_image_dimension().value_or(kDefaultOcrLimit);
  rk::decode::PixelBuffer scaled;
  std::span<const std::uint8_t> bitmap = pixels;
  if (width > limit || height > limit) {
    auto fitted = rk::decode::fit_within_copy(pixels, width, height, limit, limit);
    if (!fitted || fitted->pixels.empty()) {
      result.error = kRecognitionFailed;
      return result;
    }
    scaled = std::move(fitted->pixels);
    // From here on the sides are those of the scaled bitmap, so the recogniser and recognized_line
    // both work with the same size.
    width = fitted->width;
    height = fitted->height;
    bitmap = scaled;
    // Swapping with an empty vector gives the memory back, which clear() need not do. The span
    // must already point at the scaled copy, or it would dangle.
    std::vector<std::uint8_t>().swap(pixels);
  }

  const std::unique_ptr<rk::platform::OcrRecognizer> recognizer = engine.for_user_languages();
  if (!recognizer) {
    result.error = std::string(rk::platform::texts::kNoOcrLanguage);
    return result;
  }
  if (stopped(stop, result)) return result;
  auto engine_lines = recognizer->recognize(bitmap, width, height, stop);
  if (!engine_lines) {
    result.error = fmt::format("{} ({})", kRecognitionFailed, engine_lines.error());
    return result;
  }
  std::vector<RecognizedLine> lines;
  lines.reserve(engine_lines->size());
  for (rk::platform::OcrLine& line : *engine_lines) {
    lines.push_back(recognized_line(std::move(line.text), line.words, width, height));
  }
  result.lines = tidy_text_lines(group_text_blocks(reading_order(std::move(lines))));
  return result;
}

}  // namespace rk::app
