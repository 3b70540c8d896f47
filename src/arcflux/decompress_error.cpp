/*
 * Maps an error to its display text by using the enumerator's number as an index, so the texts
 * must stay in the order of DecompressError.
 */
#include "arcflux/decompress_error.h"

#include <array>

namespace arcflux {
namespace {

constexpr std::array<std::string_view, 11> kErrorTexts = {
    "encoded stream is corrupt",
    "unexpected end of input",
    "output buffer too small to make progress",
    "container header is malformed",
    "invalid deflate block type",
    "invalid Huffman code lengths",
    "invalid LZ77 back-reference distance",
    "checksum mismatch",
    "decoded length doesn't match trailer",
    "unsupported compression option",
    "decompressed output would exceed the configured limit",
};

}  // namespace

std::string_view decompress_error_text(DecompressError error) {
  const auto index = static_cast<std::size_t>(error);
  // A number outside the enum, such as 11, gets the text at index 0 instead of reading past the
  // array.
  return kErrorTexts[index < kErrorTexts.size() ? index : 0];
}

}  // namespace arcflux
