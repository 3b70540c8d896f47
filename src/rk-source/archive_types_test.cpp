/*
 * Pins down how archives are recognised and how their failures are reported. One test derives a
 * kind from the file name and another from the first bytes, so neither needs a real archive on
 * disk. The error tests convert a reader's error into an ArchiveError and compare both the values
 * and the printed text. The last test fixes the printed form of a plain path and of an archive
 * entry. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rk-source/archive_error.h"
#include "rk-source/archive_kind.h"
#include "rk-source/media_location.h"
#include "rk-source/path_list_source.h"

namespace rk::source {
namespace {

// Case is ignored, and a compression suffix counts only with a tar part before it: a.tar.gz is
// TarGz, but a.gz is nothing. There must also be a stem in front, which is why .zip, tar.gz and
// .tar.gz give no kind.
TEST(ArchiveKind, FromTheFileName) {
  struct Case {
    const char* name;
    std::optional<ArchiveKind> kind;
  };
  const Case cases[] = {
      {"a.ZIP", ArchiveKind::Zip},
      {"a.cbz", ArchiveKind::Zip},
      {"a.7Z", ArchiveKind::SevenZ},
      {"a.tar", ArchiveKind::Tar},
      {"a.tar.gz", ArchiveKind::TarGz},
      {"a.Tar.Gz", ArchiveKind::TarGz},
      {"a.tgz", ArchiveKind::TarGz},
      {"a.tar.bz2", ArchiveKind::TarBz2},
      {"a.tbz", ArchiveKind::TarBz2},
      {"a.tbz2", ArchiveKind::TarBz2},
      {"a.tar.zst", ArchiveKind::TarZst},
      {"a.tzst", ArchiveKind::TarZst},
      {"a.tar.xz", ArchiveKind::TarXz},
      {"a.txz", ArchiveKind::TarXz},
      {"a.CBR", ArchiveKind::Rar},
      {"/x/y/a.rar", ArchiveKind::Rar},
      {"a.gz", std::nullopt},
      {"a.bz2", std::nullopt},
      {"a.xz", std::nullopt},
      {"a.zst", std::nullopt},
      {"tar.gz", std::nullopt},
      {".tar.gz", std::nullopt},
      {".zip", std::nullopt},
      {"a.cb7", std::nullopt},
      {"a.cbt", std::nullopt},
      {"x/..", std::nullopt},
      {"a.zip\xFF", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(archive_kind_for_path(c.name), c.kind) << c.name;
  }
  EXPECT_EQ(archive_kind_name(ArchiveKind::SevenZ), "SevenZ");
  // Without its .gz the first name is a.TAR, whose extension is tar. The second leaves a bare tar,
  // which is a name without an extension.
  EXPECT_TRUE(stem_has_tar_extension("a.TAR.gz"));
  EXPECT_FALSE(stem_has_tar_extension("tar.gz"));
}

// The magic numbers, the edges of each (too short, a bzip2 header without its block size) and
// bytes that name nothing. (Real archives renamed are opened in the archive open tests.)
TEST(ArchiveKind, FromTheFirstBytes) {
  // Takes ints so that characters and hex values can share one list, then narrows each to a byte.
  const auto bytes = [](std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
  };
  // The tar magic sits at offset 257, so the sample is a whole 512-byte block. The word ends at
  // byte 262, so the 260-byte prefix used in the table cuts it after "ust" and must give no kind.
  std::vector<std::uint8_t> ustar(512, 0);
  std::copy_n("ustar", 5, ustar.begin() + 257);
  const std::pair<std::vector<std::uint8_t>, std::optional<ArchiveKind>> cases[] = {
      {bytes({'P', 'K', 3, 4, 20}), ArchiveKind::Zip},
      {bytes({'P', 'K', 5, 6}), ArchiveKind::Zip},
      {bytes({'P', 'K', 1, 2}), std::nullopt},
      {bytes({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0}), ArchiveKind::SevenZ},
      {bytes({'7', 'z', 0xBC, 0xAF, 0x27}), std::nullopt},
      {bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0}), ArchiveKind::Rar},
      {bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}), ArchiveKind::Rar},
      {bytes({0x1F, 0x8B, 8}), ArchiveKind::TarGz},
      {bytes({0x1F}), std::nullopt},
      {bytes({0xFD, '7', 'z', 'X', 'Z', 0}), ArchiveKind::TarXz},
      {bytes({0x28, 0xB5, 0x2F, 0xFD}), ArchiveKind::TarZst},
      {bytes({'B', 'Z', 'h', '9'}), ArchiveKind::TarBz2},
      {bytes({'B', 'Z', 'h', '0'}), std::nullopt},
      {ustar, ArchiveKind::Tar},
      {std::vector<std::uint8_t>(ustar.begin(), ustar.begin() + 260), std::nullopt},
      {bytes({0xFF, 0xD8, 0xFF}), std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [head, kind] : cases) {
    // The rows have no labels, so the bytes themselves are printed to identify a failing one.
    EXPECT_EQ(archive_kind_from_bytes(head), kind) << testing::PrintToString(head);
  }
}

// The conversion keeps only what the target carries: Corrupt loses its text, Unsupported keeps it,
// TooLarge keeps both numbers, and Io keeps the system error as text.
TEST(ArchiveError, ReadErrorsConvertAndPrint) {
  using rk::platform::IoError;
  using rk::platform::IoErrorKind;
  EXPECT_EQ(read_error_to_archive_error(ArchiveReadError::corrupt("bad header")),
            ArchiveError::of(ArchiveErrorKind::Corrupt));
  EXPECT_EQ(read_error_to_archive_error(ArchiveReadError::unsupported("no ARM filter")),
            ArchiveError::unsupported("no ARM filter"));
  EXPECT_EQ(read_error_to_archive_error(ArchiveReadError::too_large(10, 5)),
            ArchiveError::too_large(10, 5));
  const IoError missing = IoError::from_errno(ENOENT, "open");
  EXPECT_EQ(read_error_to_archive_error(ArchiveReadError::from_io(missing)),
            ArchiveError::io(missing.text()));

  EXPECT_EQ(archive_error_debug(ArchiveError::too_large(10, 5)),
            "TooLarge { needed: 10, budget: 5 }");
  EXPECT_EQ(archive_error_debug(ArchiveError::of(ArchiveErrorKind::PasswordRequired)),
            "PasswordRequired");
  EXPECT_EQ(archive_error_debug(ArchiveError::unsupported("say \"hi\" \\ now")),
            "Unsupported(\"say \\\"hi\\\" \\\\ now\")");

  // Damage reported by a decompressor is Corrupt; the rest of the I/O errors stay Io.
  EXPECT_EQ(io_error_to_read_error(IoError(IoErrorKind::UnexpectedEof, "cut")),
            ArchiveReadError::corrupt("cut"));
  EXPECT_EQ(io_error_to_read_error(missing).kind, ArchiveReadErrorKind::Io);
}

// The error comes from a real failed read here, not from a constructed value. Building the list
// accepts the missing path, and the failure shows only at read(0). The text is searched, not
// compared, so it may hold more than the system message.
TEST(ArchiveError, AMissingArchiveIsIoWithTheSystemText) {
  PathListSource list({"/nonexistent-rk-dir/a.zip"});
  const auto read = list.read(0);
  ASSERT_FALSE(read.has_value());
  const auto error = read_error_to_archive_error(ArchiveReadError::from_io(read.error()));
  EXPECT_EQ(error.kind, ArchiveErrorKind::Io);
  EXPECT_NE(error.text.find("No such file or directory"), std::string::npos) << error.text;
}

// A backslash is legal in a Linux file name, so it has to come out doubled inside the quotes.
TEST(MediaLocation, DebugForms) {
  EXPECT_EQ(media_location_debug(std::filesystem::path("/v/a\\b.srt")), "Path(\"/v/a\\\\b.srt\")");
  EXPECT_EQ(media_location_debug(ArchiveEntryLocation{"/v/a.zip", "x/b.srt"}),
            "ArchiveEntry { archive: \"/v/a.zip\", entry: \"x/b.srt\" }");
}

}  // namespace
}  // namespace rk::source
