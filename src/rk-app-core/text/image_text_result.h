#pragma once
// What reading the text of one image gives: the QR code payloads, the recognised text blocks and
// the user text of a failure. A plain value; the core's cache owns the stored copy.

#include <optional>
#include <string>
#include <vector>

namespace rk::app {

struct ImageTextResult {
  // QR payloads (UTF-8) in the reader's order: unchanged, duplicates kept, never empty.
  std::vector<std::string> codes;
  // Text blocks in reading order: trimmed, never empty, none equal to the one before it.
  std::vector<std::string> lines;
  // The user text of a failure; absent on success. QR codes may come with an OCR failure.
  std::optional<std::string> error;
  bool operator==(const ImageTextResult&) const = default;
};

}  // namespace rk::app
