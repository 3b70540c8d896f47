#pragma once
// The kind of an archive, decided from its file name alone. Also the test by which folder
// listings, the start-up open and item loading recognise an archive path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace rk::source {

enum class ArchiveKind : std::uint8_t {
  Zip = 0,     // zip, cbz
  SevenZ = 1,  // 7z
  Tar = 2,     // tar
  TarGz = 3,   // tgz; gz after .tar
  TarBz2 = 4,  // tbz, tbz2; bz2 after .tar
  TarZst = 5,  // tzst; zst after .tar
  TarXz = 6,   // txz; xz after .tar
  Rar = 7,     // rar, cbr
};

// The variant name ("Zip", "SevenZ", ...), used in diagnostics.
std::string_view archive_kind_name(ArchiveKind kind);

// The kind from the extension (ASCII case ignored): a.TAR.GZ is TarGz, a.gz and .zip are none.
std::optional<ArchiveKind> archive_kind_for_path(const std::filesystem::path& path);

// Whether the file stem's own extension is "tar" (a.tar.gz yes; a.gz, tar.gz, .tar.gz no).
bool stem_has_tar_extension(const std::filesystem::path& path);

}  // namespace rk::source
