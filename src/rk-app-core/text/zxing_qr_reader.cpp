// QR codes through ZXing-C++: its raw content bytes are the data segments as the code stores
// them, before any character set is guessed.

#define ZX_USE_UTF8 1  // text() as UTF-8; only the raw bytes are used here
#include <ZXing/ReadBarcode.h>

#include <exception>

#include "rk-app-core/text/qr_reader.h"

namespace rk::app {
namespace {

class ZxingQrReader final : public QrReader {
 public:
  std::vector<std::string> read_payloads(std::span<const std::uint8_t> grey, std::uint32_t width,
                                         std::uint32_t height) const override {
    std::vector<std::string> payloads;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        grey.size() / width < height) {
      return payloads;
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    try {
      const ZXing::ImageView view(grey.data(), static_cast<int>(width), static_cast<int>(height),
                                  ZXing::ImageFormat::Lum);
      for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        const ZXing::ByteArray& bytes = result.bytes();
        payloads.emplace_back(bytes.begin(), bytes.end());
      }
    } catch (const std::exception&) {
      // A reader failure finds no codes; recognition goes on with the text.
    }
    return payloads;
  }
};

}  // namespace

std::unique_ptr<QrReader> make_zxing_qr_reader() { return std::make_unique<ZxingQrReader>(); }

}  // namespace rk::app
