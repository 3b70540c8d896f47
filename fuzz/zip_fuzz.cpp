// Fuzz target: zip archives: the central directory, local headers, stored, deflated, bzip2, LZMA,
// xz and zstd members, ZipCrypto and WinZip AES; opened as the viewer opens them and every member
// read.

#include <cstddef>
#include <cstdint>

#include "archive_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rk::fuzz::set_small_archive_budget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::fuzz_archive({data, size}, rk::source::ArchiveKind::Zip, "a.zip");
  return 0;
}
