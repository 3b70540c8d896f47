#pragma once
// Reading the text and the QR codes of one image as the viewer shows it (decoded, RGBA8, turned
// by the item's rotation). QR codes are read from the full-size picture; text is recognised by
// the system's OCR engine in the user's languages, from a copy scaled into the engine's limit.
//
// Runs on the text reader's worker thread and blocks it while the engine works; never on the
// UI thread. Engine and reader are only read, so any number of calls may share them.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "rk-app-core/text/image_text_result.h"
#include "rk-app-core/text/qr_reader.h"
#include "rk-platform/ocr_engine.h"

namespace rk::app {

// The side used when the engine names no size limit of its own.
inline constexpr std::uint32_t kDefaultOcrLimit = 2600;

// The grey value of every pixel: (77 R + 150 G + 29 B) >> 8; alpha is ignored.
std::vector<std::uint8_t> greyscale(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height);

// The QR payloads and text blocks of the RGBA8 pixels (taken over); never fails as a call:
// failures are the result's error text, and QR codes found before an OCR failure stay. A raised
// stop flag cuts the recognition short (its result is a failure, for nobody).
ImageTextResult recognize_image_text(
    std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    const rk::platform::OcrEngine& engine, const QrReader& qr_reader,
    const std::atomic<bool>& stop = rk::platform::kNeverStopped);

}  // namespace rk::app
