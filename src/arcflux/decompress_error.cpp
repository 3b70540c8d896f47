#include "arcflux/decompress_error.h"

#include <array>

namespace arcflux {
namespace {

struct ErrorTexts {
  std::string_view name;
  std::string_view text;
};

constexpr std::array<ErrorTexts, 11> kErrorTexts = {{
    {"Corrupt", "encoded stream is corrupt"},
    {"UnexpectedEnd", "unexpected end of input"},
    {"OutputTooSmall", "output buffer too small to make progress"},
    {"BadHeader", "container header is malformed"},
    {"InvalidBlockType", "invalid deflate block type"},
    {"InvalidHuffmanTree", "invalid Huffman code lengths"},
    {"InvalidDistance", "invalid LZ77 back-reference distance"},
    {"ChecksumMismatch", "checksum mismatch"},
    {"TrailerMismatch", "decoded length doesn't match trailer"},
    {"Unsupported", "unsupported compression option"},
    {"OutputLimitExceeded", "decompressed output would exceed the configured limit"},
}};

const ErrorTexts& texts_of(DecompressError error) {
  auto index = static_cast<std::size_t>(error);
  return kErrorTexts[index < kErrorTexts.size() ? index : 0];
}

}  // namespace

std::string_view decompress_error_text(DecompressError error) { return texts_of(error).text; }
std::string_view decompress_error_name(DecompressError error) { return texts_of(error).name; }

}  // namespace arcflux
