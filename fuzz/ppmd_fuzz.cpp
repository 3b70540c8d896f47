// Fuzz target: arcflux's PPMd variant H model, driven by either range decoder that uses it:
// 7z's (the PPMd coder of 7z archives) or RAR 3's (the PPM blocks of RAR 4 archives).
//
// Input: the model order (2 + byte % 63), the model memory (2 KiB shifted left by byte % 15),
// a byte whose lowest bit picks RAR 3's coder, the count of symbols to decode (three bytes,
// little-endian, of which the low 18 bits count), then the coded stream.

#include <cstddef>
#include <cstdint>

#include "arcflux/ppmd7_decode.h"
#include "arcflux/ppmd7_model.h"
#include "arcflux/ppmd7z_range_decoder.h"
#include "arcflux/ppmd_range_decoder.h"
#include "fuzz_input.h"

namespace {

template <class Coder>
void decode(arcflux::Ppmd7Model& model, Coder& coder, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const int symbol = model.decode_symbol(coder);
    if (symbol < 0 || coder.broken() || coder.past_end()) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const unsigned order = 2 + in.byte() % 63;
  const std::uint32_t memory = std::uint32_t{2048} << (in.byte() % 15);
  const bool rar_coder = in.byte() & 1;
  const std::uint32_t count = in.little_endian(3) & 0x3FFFF;
  auto model = arcflux::Ppmd7Model::create(memory, order);
  if (!model) return 0;
  const auto stream = in.rest();
  if (rar_coder) {
    if (stream.size() < 4) return 0;
    arcflux::PpmRangeDecoder coder(stream, 0);
    decode(*model, coder, count);
  } else {
    arcflux::Ppmd7zRangeDecoder coder(stream);
    decode(*model, coder, count);
  }
  return 0;
}
