/*
 * Decides which archive format a path or a file's leading bytes stand for. The name test looks at
 * the extension and, for a bare compression suffix, at the extension beneath it; the byte test
 * compares magic numbers. Opening a file asks the bytes first and falls back to the name when they
 * give no answer.
 */
#include "rk-source/archive_kind.h"

#include <algorithm>
#include <array>

#include "rk-platform/read_only_file.h"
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
  // For a.tar.gz the stem is a.tar, whose extension is tar; for tar.gz the stem is tar, which has
  // no extension of its own.
  const auto ext = name_extension(name_stem(*name));
  return ext && equals_ascii_ci(*ext, "tar");
}

std::optional<ArchiveKind> archive_kind_for_path(const std::filesystem::path& path) {
  const auto name = file_name_of(path);
  if (!name) return std::nullopt;
  const auto raw = name_extension(*name);
  // The longest extensions known below have four bytes, so longer ones are dropped before the
  // lower-case copy is made.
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
  // These suffixes name only a compression, so the name must also show that a tar is inside.
  if (ext == "gz" || ext == "xz" || ext == "bz2" || ext == "zst") {
    if (!stem_has_tar_extension(path)) return std::nullopt;
    if (ext == "gz") return ArchiveKind::TarGz;
    if (ext == "xz") return ArchiveKind::TarXz;
    if (ext == "bz2") return ArchiveKind::TarBz2;
    return ArchiveKind::TarZst;
  }
  return std::nullopt;
}

namespace {

bool starts_with(std::span<const std::uint8_t> head, std::size_t at,
                 std::initializer_list<std::uint8_t> magic) {
  // The length test comes first, so a short or empty head yields false and is not read past its
  // end.
  return head.size() >= at + magic.size() && std::equal(magic.begin(), magic.end(), head.begin() + at);
}

}  // namespace

std::optional<ArchiveKind> archive_kind_from_bytes(std::span<const std::uint8_t> head) {
  if (starts_with(head, 0, {'P', 'K', 3, 4}) || starts_with(head, 0, {'P', 'K', 5, 6})) {
    return ArchiveKind::Zip;
  }
  if (starts_with(head, 0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C})) return ArchiveKind::SevenZ;
  if (starts_with(head, 0, {'R', 'a', 'r', '!', 0x1A, 0x07})) return ArchiveKind::Rar;
  if (starts_with(head, 0, {0xFD, '7', 'z', 'X', 'Z', 0})) return ArchiveKind::TarXz;
  if (starts_with(head, 0, {0x28, 0xB5, 0x2F, 0xFD})) return ArchiveKind::TarZst;
  if (starts_with(head, 0, {0x1F, 0x8B})) return ArchiveKind::TarGz;
  // The fourth byte of a bzip2 stream is its block size digit, 1 to 9. Checking it keeps text that
  // merely begins with BZh from matching.
  if (starts_with(head, 0, {'B', 'Z', 'h'}) && head.size() > 3 && head[3] >= '1' && head[3] <= '9') {
    return ArchiveKind::TarBz2;
  }
  // "ustar\0" (POSIX) or "ustar  " (GNU) in the first header.
  if (starts_with(head, 257, {'u', 's', 't', 'a', 'r'})) return ArchiveKind::Tar;
  return std::nullopt;
}

std::optional<ArchiveKind> archive_kind_of_file(const std::filesystem::path& path) {
  if (auto file = rk::platform::ReadOnlyFile::open(path)) {
    // The tar magic ends at byte 257 + 5 = 262, well within this buffer.
    std::array<std::uint8_t, 512> head{};
    if (auto got = file->read_at(0, head)) {
      // Only the bytes actually read are tested, not the zero filling behind them. A match wins
      // over the name: gzip data in a.gz gives TarGz, although the name alone gives none.
      if (const auto kind = archive_kind_from_bytes(std::span(head).first(*got))) return kind;
    }
  }
  // Reached when the open or the read fails and when no magic matches, as with an old tar that has
  // no ustar mark.
  return archive_kind_for_path(path);
}

}  // namespace rk::source
