// Fuzz target: 7z archives: the signature header, plain and encoded headers, folders with their
// coders (LZMA, LZMA2, PPMd, bzip2, deflate, zstd, BCJ / BCJ2 / branch and delta filters, AES);
// opened as the viewer opens them and every member read.

#include <cstddef>
#include <cstdint>

#include "archive_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rk::fuzz::set_small_archive_budget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::fuzz_archive({data, size}, rk::source::ArchiveKind::SevenZ, "a.7z");
  return 0;
}
