// libarchive's zip and 7z test archives: every one opens with the right members and bytes, or
// gives its error. Every member that reads is compared with what 7zz extracts, save those a
// table names with the reason 7zz gives no bytes for them; the readers also compare every member
// with the CRC the archive carries.

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "rk-archive/archive_open.h"
#include "rk-archive/archive_test_support.h"
#include "rk-archive/sevenz/sevenz_extract.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_listing.h"
#include "support/testdata.h"

namespace rk::archive {
namespace {

using testing::quote;
using testing::read_all;
using testing::run;
using testing::TestTree;

std::filesystem::path corpus() { return rk::testing::outside_folder("archives/libarchive"); }

std::vector<std::filesystem::path> corpus_files(std::initializer_list<const char*> extensions) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus())) {
    for (const char* ext : extensions) {
      if (entry.path().extension() == ext) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The code page the names without the UTF-8 flag of a corpus zip are written in, as its name
// says: the names 7zz writes as they are stored are read in it to find our member names.
std::string zip_code_page(const std::filesystem::path& archive) {
  static const std::map<std::string, std::string> kCodePages = {
      {"test_read_format_zip_filename_cp866.zip", "IBM866"},
      {"test_read_format_zip_filename_cp932.zip", "CP932"},
      {"test_read_format_zip_filename_koi8r.zip", "KOI8-R"},
      {"test_read_format_zip_filename_utf8_ru2.zip", "KOI8-R"},  // one name flagged, one not
  };
  const auto it = kCodePages.find(archive.filename().string());
  return it == kCodePages.end() ? "CP437" : it->second;
}

// A file name 7zz wrote as the archive stored it, read in code_page (7zz writes the bytes of
// names without the UTF-8 flag unchanged). None when it reads the same.
std::optional<std::string> code_page_reading(const std::string& raw, const std::string& code_page) {
  iconv_t to_utf8 = iconv_open("UTF-8", code_page.c_str());
  if (to_utf8 == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = raw, out(raw.size() * 4, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const bool whole =
      iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1);
  iconv_close(to_utf8);
  out.resize(out.size() - out_left);
  if (!whole || out == raw) return std::nullopt;
  return out;
}

enum class Names : std::uint8_t { AsWritten, AlsoAsZipLegacy };

// What 7zz extracts, by relative name: a regular file's bytes, a link's target. A zip's names
// without the UTF-8 flag are also filed under their reading in its code page. 7zz may end with
// an error (a damaged or encrypted member) after extracting the others: those stay.
std::map<std::string, Bytes> extracted_by_7zz(const std::filesystem::path& archive,
                                              const TestTree& tree, const std::string& password,
                                              Names names) {
  const auto out = tree / archive.filename().string();
  (void)run("7zz x -y -p" + quote(password.empty() ? "-" : password) + " -o" + quote(out) + " " +
            quote(archive));
  std::map<std::string, Bytes> files;
  if (!std::filesystem::exists(out)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    Bytes bytes;
    if (entry.is_symlink()) {
      const std::string target = std::filesystem::read_symlink(entry.path()).string();
      bytes.assign(target.begin(), target.end());
    } else if (entry.is_regular_file()) {
      bytes = read_all(entry.path());
    } else {
      continue;
    }
    const std::string name = entry.path().lexically_relative(out).string();
    if (auto legacy = names == Names::AlsoAsZipLegacy
                          ? code_page_reading(name, zip_code_page(archive))
                          : std::nullopt) {
      if (zip_code_page(archive) == "CP437") {
        std::replace(legacy->begin(), legacy->end(), '\\', '/');  // a separator in a zip name
      }
      files[*legacy] = bytes;
    }
    files[name] = std::move(bytes);
  }
  return files;
}

const std::map<std::string, std::string> kPasswords = {
    {"test_read_format_zip_traditional_encryption_data.zip", "12345678"},
    {"test_read_format_zip_winzip_aes128.zip", "password"},
    {"test_read_format_zip_winzip_aes256.zip", "password"},
    {"test_read_format_zip_winzip_aes256_stored.zip", "password"},
    {"test_read_format_zip_winzip_aes256_large.zip", "password"},
    {"test_read_format_zip_winzip_aes256_large_bzip2.zip", "password"},
    {"test_read_format_zip_winzip_aes256_large_lzma.zip", "password"},
    {"test_read_format_zip_winzip_aes256_large_ppmd.zip", "password"},
    {"test_read_format_zip_winzip_aes256_large_xz.zip", "password"},
    {"test_read_format_zip_winzip_aes256_large_zstd.zip", "password"},
};

std::string password_for(const std::filesystem::path& file) {
  const auto it = kPasswords.find(file.filename().string());
  return it == kPasswords.end() ? std::string() : it->second;
}

// Every member of every zip, read with the archive's known password: its bytes against 7zz's,
// or its failure as one word. The table holds every outcome other than "ok"; every member that
// reads is compared with 7zz's bytes unless the second table says why 7zz has none.
// The kind of a failed member read as the table of expected failures names it.
std::string kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound:
      return "NotFound";
    case IoErrorKind::PermissionDenied:
      return "PermissionDenied";
    case IoErrorKind::AlreadyExists:
      return "AlreadyExists";
    case IoErrorKind::InvalidInput:
      return "InvalidInput";
    case IoErrorKind::InvalidData:
      return "InvalidData";
    case IoErrorKind::Unsupported:
      return "Unsupported";
    case IoErrorKind::UnexpectedEof:
      return "UnexpectedEof";
    case IoErrorKind::OutOfMemory:
      return "OutOfMemory";
    case IoErrorKind::Interrupted:
      return "Interrupted";
    case IoErrorKind::Other:
      return "Other";
  }
  return "Other";
}

TEST(ArchiveCorpus, ZipMembersReadOrFailAsExpected) {
  const std::map<std::string, std::string> expected_failures = {
      // libzip refuses these archives (damaged, hostile, or laid out in ways it does not read)
      {"test_read_format_zip_bz2_hang.zip", "Corrupt"},
      {"test_read_format_zip_encryption_header.zip", "Corrupt"},
      {"test_read_format_zip_extra_padding.zip", "Corrupt"},
      {"test_read_format_zip_malformed1.zip", "Corrupt"},
      {"test_read_format_zip_padded1.zip", "Corrupt"},
      {"test_read_format_zip_padded3.zip", "Corrupt"},
      {"test_read_format_zip_lzma_alone_leak.zipx", "Corrupt"},
      {"test_read_format_zip_ppmd8_crash_1.zipx", "Corrupt"},
      {"test_read_format_zip_ppmd8_crash_2.zipx", "Corrupt"},
      {"test_read_format_zip_zipx_lzma_oom.zipx", "Corrupt"},
      // a member whose CRC does not match, and members longer than their recorded size
      {"test_read_format_zip.zip/file2", "InvalidData"},
      {"test_read_format_zip_size_exceeds_declared_deflate.zip/first", "InvalidData"},
      {"test_read_format_zip_size_exceeds_declared_stored.zip/first", "InvalidData"},
      // PKWARE's strong encryption, which libzip does not decrypt
      {"test_read_format_zip_encryption_data.zip/bar.txt", "Unsupported"},
      {"test_read_format_zip_encryption_data.zip/foo.txt", "Unsupported"},
      {"test_read_format_zip_encryption_partially.zip/foo.txt", "Unsupported"},
      // encrypted with a password nobody knows
      {"test_read_format_zip_ppmd8_aes256_streaming.zipx/encrypted_file.txt", "PermissionDenied"},
  };
  const std::map<std::string, std::string> no_reference = {
      {"test_read_format_zip_msdos.zip/def", "7zz makes a folder of it (DOS folder attribute)"},
      {"test_read_format_zip_msdos.zip/jkl", "7zz makes a folder of it (DOS folder attribute)"},
      {"test_read_format_zip_7z_lzma.zip/_installdir/abc_tools/2000.9-beta11/bin/"
       "abc_measurement_analysis_sample",
       "a symbolic link out of its folder, which 7zz leaves empty (its CRC checks our bytes)"},
  };
  std::set<std::string> unused_reasons;
  for (const auto& [member, reason] : no_reference) unused_reasons.insert(member);
  TestTree tree;
  int compared = 0;
  for (const auto& file : corpus_files({".zip", ".zipx"})) {
    const std::string name = file.filename().string();
    const std::string password = password_for(file);
    std::optional<SecureString> secret;
    if (!password.empty()) secret.emplace(password);
    auto listed = list_zip(file, std::move(secret), [](std::string_view) { return true; });
    const auto whole = expected_failures.find(name);
    if (!listed) {
      ASSERT_NE(whole, expected_failures.end()) << name << ": " << listed.error().text;
      EXPECT_EQ(whole->second, "Corrupt") << name;
      EXPECT_EQ(listed.error().kind, ArchiveReadErrorKind::Corrupt) << name;
      continue;
    }
    EXPECT_EQ(whole, expected_failures.end()) << name << " was expected to fail";
    const auto reference = extracted_by_7zz(file, tree, password, Names::AlsoAsZipLegacy);
    const ZipSource& source = **listed;
    std::vector<std::string> never_compared;
    for (std::uint64_t i = 0; i < source.len(); ++i) {
      const std::string member(source.item_name(i));
      auto bytes = source.read(i);
      const auto failure = expected_failures.find(name + "/" + member);
      if (bytes) {
        EXPECT_EQ(failure, expected_failures.end())
            << name << "/" << member << " was expected to fail";
        EXPECT_EQ(bytes->size(), source.item_size(i)) << name << "/" << member;
        const std::string key = name + "/" + member;
        const auto ref = no_reference.contains(key) ? reference.end() : reference.find(member);
        if (ref != reference.end()) {
          EXPECT_EQ(*bytes, ref->second) << key;
          ++compared;
        } else if (unused_reasons.erase(key) == 0 && !no_reference.contains(key)) {
          never_compared.push_back(member);
        }
        continue;
      }
      if (failure != expected_failures.end()) {
        EXPECT_EQ(kind_name(bytes.error().kind()), failure->second)
            << name << "/" << member << ": " << bytes.error().text();
      } else {
        EXPECT_EQ(bytes.error().kind(), IoErrorKind::Unsupported)
            << name << "/" << member << ": " << bytes.error().text();
      }
    }
    EXPECT_EQ(never_compared, std::vector<std::string>{})
        << name << ": members that read but that 7zz gave no bytes for";
  }
  EXPECT_EQ(unused_reasons, std::set<std::string>{}) << "reasons for members that 7zz now gives";
  EXPECT_GT(compared, 60);
}

// The zip branch of the open with every member wanted: encrypted archives without their
// password answer PasswordRequired, with it they open, whatever the method of the member the
// probe reads.
TEST(ArchiveCorpus, ZipOpenAnswersWithEveryMemberWanted) {
  const std::map<std::string, std::string> expected = {
      {"test_read_format_zip_encryption_data.zip", "PasswordRequired"},
      {"test_read_format_zip_encryption_partially.zip", "PasswordRequired"},
      {"test_read_format_zip_ppmd8_aes256_streaming.zipx", "PasswordRequired"},
      {"test_read_format_zip_jar.jar", "Empty"},
      {"test_read_format_zip_uncompressed_size_off_by_4gib.zip", "Empty"},
  };
  const auto all = [](std::string_view) { return true; };
  for (const auto& file : corpus_files({".zip", ".zipx", ".jar"})) {
    const std::string name = file.filename().string();
    const std::string password = password_for(file);
    // Any password on any archive ends in an answer (and nothing leaks on libzip's refusals).
    (void)open_zip_archive(file, SecureString("any guess"), all);
    std::optional<SecureString> secret;
    if (!password.empty()) secret.emplace(password);
    auto opened = open_zip_archive(file, std::move(secret), all);
    const std::string answer = opened ? "ok" : archive_error_debug(opened.error());
    auto it = expected.find(name);
    std::string want = it != expected.end() ? it->second : "ok";
    if (it == expected.end() && !list_zip(file, std::nullopt, all)) want = "Corrupt";
    EXPECT_EQ(answer, want) << name;
    if (!password.empty()) {
      EXPECT_EQ(archive_error_debug(open_zip_archive(file, std::nullopt, all).error()),
                "PasswordRequired")
          << name;
      EXPECT_EQ(archive_error_debug(open_zip_archive(file, SecureString("not it"), all).error()),
                "PasswordRequired")
          << name;
    }
  }
}

TEST(ArchiveCorpus, SevenZArchivesExtractOrFailAsExpected) {
  const std::map<std::string, std::string> expected_failures = {
      {"test_read_format_7zip_archive_properties.7z", "Empty"},
      {"test_read_format_7zip_empty_archive.7z", "Empty"},
      {"test_read_format_7zip_empty_file.7z", "Empty"},
      {"test_read_format_7zip_encryption.7z", "PasswordRequired"},
      {"test_read_format_7zip_encryption_header.7z", "PasswordRequired"},
      {"test_read_format_7zip_encryption_partially.7z", "PasswordRequired"},
      {"test_read_format_7zip_entries_oom.7z", "Corrupt"},
      {"test_read_format_7zip_folders_oom.7z", "Corrupt"},
      {"test_read_format_7zip_issue2765.7z", "Corrupt"},
      {"test_read_format_7zip_malformed.7z", "Corrupt"},
      {"test_read_format_7zip_malformed2.7z", "Corrupt"},
      {"test_read_format_7zip_malformed3.7z", "Corrupt"},
      {"test_read_format_7zip_malformed4.7z", "Corrupt"},
      {"test_read_format_7zip_malformed_numfiles_oom.7z", "Corrupt"},
  };
  // Archives no tool here extracts: their members are checked by the CRCs they carry only.
  const std::set<std::string> no_reference = {
      // 7-Zip has no Zstandard codec
      "test_read_format_7zip_solid_zstd.7z", "test_read_format_7zip_zstd.7z",
      "test_read_format_7zip_zstd_arm.7z",   "test_read_format_7zip_zstd_bcj.7z",
      "test_read_format_7zip_zstd_nobcj.7z", "test_read_format_7zip_zstd_sparc.7z",
  };
  TestTree tree;
  int compared = 0;
  for (const auto& file : corpus_files({".7z"})) {
    const std::string name = file.filename().string();
    SevenZOpenOptions options;
    options.wanted = [](std::string_view) { return true; };
    ArchiveProgress progress;
    auto opened = extract_sevenz(file, std::nullopt, &progress, 1ull << 30, options);
    const auto failure = expected_failures.find(name);
    if (!opened) {
      ASSERT_NE(failure, expected_failures.end())
          << name << ": " << archive_error_debug(opened.error());
      EXPECT_EQ(archive_error_debug(opened.error()), failure->second) << name;
      continue;
    }
    EXPECT_EQ(failure, expected_failures.end()) << name << " was expected to fail";
    const auto reference = extracted_by_7zz(file, tree, "", Names::AsWritten);
    const SourceHandle& source = opened->source;
    if (no_reference.contains(name)) {
      EXPECT_TRUE(reference.empty()) << name << ": 7zz extracts it now";
      for (std::uint64_t i = 0; i < source->len(); ++i) {
        EXPECT_TRUE(source->read(i).has_value()) << name << "/" << source->item_name(i);
      }
      continue;
    }
    std::vector<std::string> never_compared;
    for (std::uint64_t i = 0; i < source->len(); ++i) {
      const std::string member(source->item_name(i));
      const auto ref = reference.find(member);
      if (ref == reference.end()) {
        never_compared.push_back(member);
        continue;
      }
      EXPECT_EQ(source->read(i).value(), ref->second) << name << "/" << member;
      ++compared;
    }
    EXPECT_EQ(never_compared, std::vector<std::string>{})
        << name << ": members that 7zz gave no bytes for";
    // Members without data (empty files) are no items.
    std::size_t nonempty = 0;
    for (const auto& [n, bytes] : reference) nonempty += !bytes.empty();
    EXPECT_EQ(source->len(), nonempty) << name;
  }
  EXPECT_GT(compared, 40);
}

}  // namespace
}  // namespace rk::archive
