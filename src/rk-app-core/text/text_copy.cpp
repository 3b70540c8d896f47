/*
 * Turns a recognition result into clipboard text and a toast. copy_recognized_text first sets
 * aside a result with nothing to copy, then takes the text and the message from two functions that
 * read the same lists.
 */
#include "rk-app-core/text/text_copy.h"

#include <fmt/format.h>

#include <utility>

namespace rk::app {
namespace {

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(const std::string& text) {
  std::size_t count = 0;
  for (const char byte : text) {
    // Continuation bytes have the form 10xxxxxx: of the two bytes of ö, C3 and B6, only C3 counts.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string qr_part(std::size_t count) {
  return count == 1 ? std::string("1 QR code") : fmt::format("{} QR codes", count);
}

}  // namespace

std::string join_recognized_text(const ImageTextResult& result) {
  std::string text;
  bool first = true;
  for (const auto* list : {&result.codes, &result.lines}) {
    for (const std::string& entry : *list) {
      // A flag rather than text.empty(), so that an empty first entry still gets its line feed.
      if (!std::exchange(first, false)) text += '\n';
      text += entry;
    }
  }
  return text;
}

std::string copied_text_message(const ImageTextResult& result) {
  // With both lists empty this would say "Copied 0 QR codes"; copy_recognized_text returns before
  // that.
  if (result.lines.empty()) return fmt::format("Copied {}", qr_part(result.codes.size()));
  if (!result.codes.empty()) return fmt::format("Copied text + {}", qr_part(result.codes.size()));
  std::size_t characters = 0;
  for (const std::string& line : result.lines) characters += character_count(line);
  return fmt::format("Copied {} characters", characters);
}

CopyOutcome copy_recognized_text(const ImageTextResult& result) {
  if (result.codes.empty() && result.lines.empty()) {
    return {std::nullopt, result.error.value_or("No text found")};
  }
  return {join_recognized_text(result), copied_text_message(result)};
}

}  // namespace rk::app
