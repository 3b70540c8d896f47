#pragma once
// The kind of an archive: from its file name, the test by which folder listings, the start-up
// open and item loading recognise an archive path; and, for the open itself, from what the
// file's first bytes say, where a name may lie (a zip renamed .cbr, a 7z named .rar).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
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

// The kind a file's first bytes name by their magic number: zip (PK 03 04, or PK 05 06 of an
// archive without members), 7z, RAR (4 and 5), gzip, bzip2, xz and zstd streams (taken for the
// compressed tar of that kind) and the ustar magic of a tar header; none when they name none.
std::optional<ArchiveKind> archive_kind_from_bytes(std::span<const std::uint8_t> head);

// The kind to open a file as: what its first bytes name when they name a kind, else its
// extension's kind. A file that cannot be read keeps its extension's kind; the open then says
// why it cannot be read. Reads at most 512 bytes; any thread.
std::optional<ArchiveKind> archive_kind_of_file(const std::filesystem::path& path);

// Whether the file stem's own extension is "tar" (a.tar.gz yes; a.gz, tar.gz, .tar.gz no).
bool stem_has_tar_extension(const std::filesystem::path& path);

}  // namespace rk::source
