#pragma once
// Repair of text that went through a Windows-1252 decoding on its way: UTF-8 whose bytes were
// read as Windows-1252 characters and encoded again, so that "café" arrived as "cafÃ©".
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk::app {

// The repaired text, or none when it stays as it is (ASCII text, or text no pass changes; both
// without allocating). Up to three passes, so text garbled three times over comes back. A pass
// replaces each run of non-ASCII characters that starts with the Windows-1252 reading of a
// UTF-8 lead byte (Â Ã â ã ï ð) by the UTF-8 its Windows-1252 bytes spell, when those bytes are
// valid UTF-8 without control characters.
std::optional<std::string> repair_mojibake(std::string_view text);

// The Windows-1252 byte of each character of a UTF-8 text (the WHATWG index: the Latin-1 range
// outside the C1 controls, the 27 characters of its 0x80..0x9F row, and the five C1 controls it
// maps to themselves); none at the first character without one.
std::optional<std::vector<unsigned char>> cp1252_bytes(std::string_view text);

}  // namespace rk::app
