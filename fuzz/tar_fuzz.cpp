// Fuzz target: tar archives, plain or compressed (gzip, bzip2, zstd, xz). The viewer picks the
// kind by the file name; here the input's own magic picks it, so a mutated gzip seed stays on
// the gzip road. Opened as the viewer opens them and every member read.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive_fuzz.h"

namespace {

using rk::source::ArchiveKind;

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

ArchiveKind kind_of(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x1f\x8b")) return ArchiveKind::TarGz;
  if (starts_with(bytes, "BZh")) return ArchiveKind::TarBz2;
  if (starts_with(bytes, "\x28\xb5\x2f\xfd")) return ArchiveKind::TarZst;
  if (starts_with(bytes,
                  "\xfd"
                  "7zXZ"))
    return ArchiveKind::TarXz;
  return ArchiveKind::Tar;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rk::fuzz::set_small_archive_budget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const ArchiveKind kind = kind_of(bytes);
  const char* name = kind == ArchiveKind::TarGz    ? "a.tar.gz"
                     : kind == ArchiveKind::TarBz2 ? "a.tar.bz2"
                     : kind == ArchiveKind::TarZst ? "a.tar.zst"
                     : kind == ArchiveKind::TarXz  ? "a.tar.xz"
                                                   : "a.tar";
  rk::fuzz::fuzz_archive(bytes, kind, name);
  return 0;
}
