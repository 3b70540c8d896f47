// Fuzz target: arcflux's RAR 3 decoder (the RAR 2.9 / 3.x / 4.x format: LZ and PPM blocks, the
// standard filters) on a bare packed stream, as a RAR 4 member hands it over.
//
// Input: one control byte, then the packed stream. Control bit 0: the member size is known
// (the next three bytes, little-endian), otherwise the decoder's limit for an unknown size is
// lowered to 4 MiB; bit 1: solid, and the stream is two members (the next two bytes,
// little-endian, are the first member's packed length; the second member's size is unknown);
// bits 4-5: the input chunk size.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "arcflux/rar3_decoder.h"
#include "decoder_stream.h"
#include "fuzz_input.h"

namespace {

constexpr std::uint64_t kCap = 4 << 20;
constexpr std::uint64_t kUnknownLimit = 4 << 20;

// Feeds one member's packed bytes and reads its output; answers whether it ended cleanly.
bool decode_member(arcflux::Rar3Decoder& decoder, std::span<const std::uint8_t> packed,
                   std::size_t chunk) {
  std::vector<std::uint8_t> out(65536);
  std::uint64_t total = 0;
  while (!packed.empty()) {
    const auto piece = packed.first(std::min(chunk, packed.size()));
    auto step = decoder.decompress(piece, out);
    if (!step) return false;
    total += step->produced;
    if (step->status == arcflux::DecompressStatus::Finished) return true;
    if (step->consumed == 0 && step->produced == 0) break;
    packed = packed.subspan(static_cast<std::size_t>(step->consumed));
    if (total > kCap) return false;
  }
  for (;;) {
    auto step = decoder.finish(out);
    if (!step) return false;
    total += step->produced;
    if (step->status == arcflux::DecompressStatus::Finished) return true;
    if (step->produced == 0 || total > kCap) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  std::uint64_t expected = arcflux::kUnknownSize;
  if (control & 1) expected = in.little_endian(3);
  const bool solid = control & 2;
  std::size_t first_length = in.rest().size();
  if (solid) first_length = in.little_endian(2);
  const std::size_t chunk = rk::fuzz::chunk_size(control >> 4);

  const auto packed = in.rest();
  first_length = std::min(first_length, packed.size());
  arcflux::Rar3Decoder decoder(expected, solid);
  decoder.set_unknown_size_limit(kUnknownLimit);
  if (!decode_member(decoder, packed.first(first_length), chunk) || !solid) return 0;
  if (!decoder.start_member(arcflux::kUnknownSize)) return 0;
  decoder.set_unknown_size_limit(kUnknownLimit);
  decode_member(decoder, packed.subspan(first_length), chunk);
  return 0;
}
