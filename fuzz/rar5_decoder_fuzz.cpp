// Fuzz target: arcflux's RAR 5 decoder on a bare packed stream (blocks, tables, LZ symbols,
// filters), as a RAR 5 member hands it over.
//
// Input: one control byte, then the packed stream. Control bits 0-2: the dictionary, 128 KiB
// shifted left by them; bit 3: the member size is known (the next three bytes, little-endian);
// bits 4-5: the input chunk size; bit 6: a solid group (the next byte x 4 KiB is where the
// second member starts); bit 7: output taken in small buffers.

#include <cstddef>
#include <cstdint>

#include "arcflux/rar5_decoder.h"
#include "decoder_stream.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  const std::uint64_t dictionary = std::uint64_t{128 * 1024} << (control & 7);
  std::uint64_t expected = arcflux::kUnknownSize;
  if (control & 8) expected = in.little_endian(3);
  std::uint64_t second_member = 0;
  if (control & 64) second_member = std::uint64_t{in.byte()} * 4096;

  auto decoder = arcflux::Rar5Decoder::create(dictionary, expected);
  if (!decoder) return 0;
  decoder->add_member_start(0);
  if (second_member) decoder->add_member_start(second_member);
  rk::fuzz::drain(std::move(*decoder), in.rest(), rk::fuzz::chunk_size(control >> 4),
                  (control & 128) ? 333 : 65536, 4 << 20);
  return 0;
}
