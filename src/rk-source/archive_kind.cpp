#include "rk-source/archive_kind.h"

#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

std::string_view archive_kind_name(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Zip:
      return "Zip";
    case ArchiveKind::SevenZ:
      return "SevenZ";
    case ArchiveKind::Tar:
      return "Tar";
    case ArchiveKind::TarGz:
      return "TarGz";
    case ArchiveKind::TarBz2:
      return "TarBz2";
    case ArchiveKind::TarZst:
      return "TarZst";
    case ArchiveKind::TarXz:
      return "TarXz";
    case ArchiveKind::Rar:
      return "Rar";
  }
  return "Zip";
}

bool stem_has_tar_extension(const std::filesystem::path& path) {
  const auto name = file_name_of(path);
  if (!name) return false;
  const auto ext = name_extension(name_stem(*name));
  return ext && equals_ascii_ci(*ext, "tar");
}

std::optional<ArchiveKind> archive_kind_for_path(const std::filesystem::path& path) {
  const auto name = file_name_of(path);
  if (!name) return std::nullopt;
  const auto raw = name_extension(*name);
  if (!raw || raw->empty() || raw->size() > 4 || !is_valid_utf8(*raw)) return std::nullopt;
  const std::string ext = ascii_lower(*raw);
  if (ext == "7z") return ArchiveKind::SevenZ;
  if (ext == "tbz2") return ArchiveKind::TarBz2;
  if (ext == "tzst") return ArchiveKind::TarZst;
  if (ext == "zip" || ext == "cbz") return ArchiveKind::Zip;
  if (ext == "rar" || ext == "cbr") return ArchiveKind::Rar;
  if (ext == "tar") return ArchiveKind::Tar;
  if (ext == "tgz") return ArchiveKind::TarGz;
  if (ext == "tbz") return ArchiveKind::TarBz2;
  if (ext == "txz") return ArchiveKind::TarXz;
  if (ext == "gz" || ext == "xz" || ext == "bz2" || ext == "zst") {
    if (!stem_has_tar_extension(path)) return std::nullopt;
    if (ext == "gz") return ArchiveKind::TarGz;
    if (ext == "xz") return ArchiveKind::TarXz;
    if (ext == "bz2") return ArchiveKind::TarBz2;
    return ArchiveKind::TarZst;
  }
  return std::nullopt;
}

}  // namespace rk::source
