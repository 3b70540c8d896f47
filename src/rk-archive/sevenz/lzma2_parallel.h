#pragma once
// Decoding one LZMA2 stream on several threads. An LZMA2 stream is a run of chunks; a chunk
// that resets the dictionary and sets new properties starts a part that needs nothing before
// it (7-Zip's multi-threaded encoder writes one such part per block of input). The chunk
// headers are scanned to find the parts, and each part is decoded by its own liblzma raw
// decoder straight into its place in the output.
//
// It needs the whole packed stream and the whole output in memory, which is why the 7z
// extraction asks for it only when both fit in what is left of the RAM budget.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "rk-archive/sevenz/sevenz_error.h"
#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

struct Lzma2Part {
  std::size_t packed_begin = 0;
  std::size_t packed_end = 0;
  std::uint64_t unpacked_begin = 0;
  std::uint64_t unpacked_size = 0;
};

// The independent parts of an LZMA2 stream, or Corrupt when the chunk headers are damaged or
// do not add up to unpacked_size.
std::expected<std::vector<Lzma2Part>, SevenZError> split_lzma2(std::span<const std::uint8_t> packed,
                                                               std::uint64_t unpacked_size);

// Decodes packed (an LZMA2 stream with the given property byte) into out, whose size is the
// unpacked size, on up to `threads` threads.
std::expected<void, SevenZError> decode_lzma2_parallel(std::span<const std::uint8_t> packed,
                                                       std::uint8_t property,
                                                       std::span<std::uint8_t> out,
                                                       unsigned threads);

// A reader of the LZMA2 coder that decodes in parallel: it reads its input whole on the first
// read, decodes, then hands out the result.
std::unique_ptr<ByteReader> make_parallel_lzma2_reader(ByteReader& input, std::uint64_t input_size,
                                                       std::uint8_t property,
                                                       std::uint64_t unpacked_size,
                                                       unsigned threads);

}  // namespace rk::archive
