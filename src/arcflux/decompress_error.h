#pragma once
// What every arcflux decoder answers: the error values with their texts, and the progress record
// of one decompress or finish call.

#include <cstdint>
#include <expected>
#include <string_view>

namespace arcflux {

// The decoders' failure. Values and order are fixed: callers store and compare them. Some
// variants are never raised by the RAR decoders but keep their place and text.
enum class DecompressError : std::uint8_t {
  Corrupt = 0,
  UnexpectedEnd = 1,
  OutputTooSmall = 2,
  BadHeader = 3,
  InvalidBlockType = 4,
  InvalidHuffmanTree = 5,
  InvalidDistance = 6,
  ChecksumMismatch = 7,
  TrailerMismatch = 8,
  Unsupported = 9,
  OutputLimitExceeded = 10,
};

// The display text shown to people inside the caller's own messages.
std::string_view decompress_error_text(DecompressError error);

enum class DecompressStatus : std::uint8_t {
  More = 0,      // call again
  Finished = 1,  // the stream is complete and every byte was delivered (only finish says so)
};

struct DecompressProgress {
  std::uint64_t consumed = 0;  // input bytes taken by the call (0 for finish)
  std::uint64_t produced = 0;  // bytes written to the start of the caller's output
  DecompressStatus status = DecompressStatus::More;

  bool operator==(const DecompressProgress&) const = default;
};

using DecompressResult = std::expected<DecompressProgress, DecompressError>;

// All ones: the stream's size is not known in advance.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

}  // namespace arcflux
