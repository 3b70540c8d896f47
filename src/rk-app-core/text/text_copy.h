#pragma once
// The clipboard text and the toast of copying an image's recognised text. Pure functions of the
// result; the caller copies only a result with at least one QR payload or text block.

#include <string>

#include "rk-app-core/text/image_text_result.h"

namespace rk::app {

// The QR payloads, then the text blocks, one line feed between neighbours; entries unchanged.
std::string join_recognized_text(const ImageTextResult& result);

// "Copied {} characters" (characters of the blocks), "Copied text + {}" or "Copied {}" with
// "1 QR code" / "{} QR codes".
std::string copied_text_message(const ImageTextResult& result);

}  // namespace rk::app
