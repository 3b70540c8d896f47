// Fuzz target: QR codes in a picture, read as the text reader reads an image: the grey picture
// to the ZXing reader, its payloads kept when they are non-empty UTF-8, then the clipboard text
// and the toast of copying them. Variant 0: the input after the control byte is a payload,
// drawn as a QR code (ZXing's writer, byte mode, the error correction level of bits 1-2) with
// the modules of bits 3-7 flipped, so the reader's decoding of every segment and the payload
// handling see fuzzed payloads; variant 1: the input is the grey picture itself, 1 + byte 1
// pixels wide (at most 256 x 256). The OCR engine has no language, so text recognition ends in
// its error and only the codes remain.
//
// Control byte: bit 0, the variant; bits 1-2, the error correction level; bits 3-7, the number
// of modules flipped (each at a spot taken from the payload's own bytes).

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "rk-app-core/text/text_copy.h"
#include "rk-app-core/text/text_recognition.h"
#include "rk-platform/utf8_text.h"

namespace {

class NoLanguageEngine final : public rk::platform::OcrEngine {
 public:
  std::optional<std::uint32_t> max_image_dimension() const override { return std::nullopt; }
  std::unique_ptr<rk::platform::OcrRecognizer> for_user_languages() const override {
    return nullptr;
  }
};

struct Picture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Picture grey_picture(std::span<const std::uint8_t> grey, std::uint32_t width) {
  Picture picture;
  picture.width = width;
  picture.height = std::min<std::uint32_t>(256, static_cast<std::uint32_t>(grey.size() / width));
  for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
    picture.rgba.insert(picture.rgba.end(), {grey[i], grey[i], grey[i], 255});
  }
  return picture;
}

// The payload as a QR code, 3 pixels a module, with flips modules inverted; none when the
// writer refuses the payload (too long for any version).
std::optional<Picture> qr_picture(std::string_view payload, int ecc_level, int flips) {
  ZXing::BitMatrix modules;
  try {
    std::wstring text;
    for (const unsigned char c : payload) text.push_back(c);
    modules = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                  .setEncoding(ZXing::CharacterSet::ISO8859_1)
                  .setEccLevel(ecc_level)
                  .setMargin(4)
                  .encode(text, 0, 0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const int side = modules.width();
  if (side <= 0 || side != modules.height()) return std::nullopt;
  for (int i = 0; i < flips && !payload.empty(); ++i) {
    const unsigned spot = static_cast<unsigned char>(payload[i % payload.size()]) * 131u + i * 17u;
    const int x = static_cast<int>(spot % side), y = static_cast<int>(spot / side % side);
    modules.set(x, y, !modules.get(x, y));
  }
  constexpr int kScale = 3;
  Picture picture;
  picture.width = picture.height = static_cast<std::uint32_t>(side * kScale);
  picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t value = modules.get(x / kScale, y / kScale) ? 0 : 255;
      std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
      p[0] = p[1] = p[2] = value;
      p[3] = 255;
    }
  }
  return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  std::optional<Picture> picture;
  if (control & 1) {
    const std::uint32_t width = 1u + in.byte();
    if (in.rest().size() < width) return 0;
    picture = grey_picture(in.rest(), width);
  } else {
    picture = qr_picture(in.rest_text(), 2 * ((control >> 1) & 3), control >> 3);
  }
  if (!picture) return 0;

  static const auto reader = rk::app::make_zxing_qr_reader();
  const rk::app::ImageTextResult result = rk::app::recognize_image_text(
      std::move(picture->rgba), picture->width, picture->height, NoLanguageEngine(), *reader);
  for (const std::string& code : result.codes) {
    if (code.empty() || !rk::platform::is_valid_utf8(code)) std::abort();
  }
  const rk::app::CopyOutcome outcome = rk::app::copy_recognized_text(result);
  if (!result.codes.empty() && outcome.clipboard != rk::app::join_recognized_text(result)) {
    std::abort();
  }
  return 0;
}
