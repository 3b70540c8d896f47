// Fuzz target: RAR 4 and RAR 5 archives: the block chains, file headers, solid groups, RAR 5
// encryption and the members through arcflux's decoders; opened as the viewer opens them and every
// member read.

#include <cstddef>
#include <cstdint>

#include "archive_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rk::fuzz::set_small_archive_budget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::fuzz_archive({data, size}, rk::source::ArchiveKind::Rar, "a.rar");
  return 0;
}
