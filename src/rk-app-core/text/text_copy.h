#pragma once
// The clipboard text and the toast of copying an image's recognised text. Pure functions of the
// result.

#include <string>

#include "rk-app-core/text/copy_outcome.h"
#include "rk-app-core/text/image_text_result.h"

namespace rk::app {

// The QR payloads, then the text blocks, one line feed between neighbours; entries unchanged.
std::string join_recognized_text(const ImageTextResult& result);

// "Copied {} characters" (characters of the blocks), "Copied text + {}" or "Copied {}" with
// "1 QR code" / "{} QR codes".
std::string copied_text_message(const ImageTextResult& result);

// A result with a QR payload or a text block is copied (join_recognized_text with
// copied_text_message); any other shows its error text, or "No text found" without one.
CopyOutcome copy_recognized_text(const ImageTextResult& result);

}  // namespace rk::app
