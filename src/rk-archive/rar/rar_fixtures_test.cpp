// The RAR files of the shared test data, opened through the listing and read through the source:
// rarfile's archives against the member lists of their .exp files (names, sizes, CRC-32 or
// BLAKE2sp computed here, independently of the reader), libarchive's against a table of what
// each must give, damaged and hostile ones included.

#include <blake2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arcflux/crc32.h"
#include "rk-archive/archive_open.h"
#include "rk-archive/rar/rar_archive.h"
#include "rk-archive/rar/rar_open.h"
#include "rk-archive/rar/rar_source.h"
#include "rk-archive/rar/rar_test_builders.h"
#include "rk-archive/rar/rar_test_support.h"
#include "rk-archive/source_terms.h"
#include "support/testdata.h"

namespace rk::archive {
namespace {

namespace fs = std::filesystem;

// Both collections lie under this folder, rarfile's archives in "rarfile" and libarchive's in
// "libarchive"; each test appends the subfolder and the file name itself.
fs::path archives() { return rk::testing::outside_folder("archives"); }

// An absent password and an empty one are different inputs here: the default passes no password at
// all, while a caller may also hand in "", and the password test below tries both.
std::expected<RarListing, ArchiveReadError> list(const fs::path& path,
                                                 std::optional<std::string_view> password = {}) {
  return testing::list_rar(path, {.password = password});
}

// The listing is taken by value and moved on, so a caller gives it up with std::move and must not
// use its own copy afterwards. The last test gets at the entries again through source.listing().
RarSource source_of(const fs::path& path, RarListing listing) {
  return testing::all_entries(path, std::move(listing));
}

// One member of a rarfile .exp listing.
struct ExpMember {
  // Key of the map of expected members, so of two members with one name the later replaces the
  // earlier.
  std::string name;
  bool directory = false;
  std::uint64_t size = 0;
  // Empty when the listing gives no crc=0x value. The test then needs a BLAKE2sp value instead,
  // since a member that can be read must have one of the two.
  std::optional<std::uint32_t> crc;
  // Compared as text with the output of blake2sp_hex, which writes lower-case digits.
  std::optional<std::string> blake2sp;  // hex
  bool redirect = false;                // a link or file copy without data of its own
  // Set from the PASSWORD flag of a "  flags=" line. The test then expects the read to be refused
  // with the RAR4 encryption text and compares no checksum.
  bool rar4_password = false;
  // Encrypted with TWEAKED: the listed checksum is converted with the hash key of the
  // password, whose salt and count are listed too.
  bool mac = false;
  // Taken from kdf_lg= and passed on unchanged to testing::test_keys along with the salt. Both
  // matter only when mac is set.
  int kdf_count = 0;
  std::array<std::uint8_t, 16> salt{};
};

// Reads the listing line by line: a FILE: or R5_FILE: line starts a new member, and the lines
// after it fill in the last one started. A file that can't be opened gives no lines and so an
// empty vector, which the caller has to check for.
std::vector<ExpMember> read_exp(const fs::path& path) {
  std::ifstream in(path);
  std::vector<ExpMember> members;
  std::string line;
  while (std::getline(in, line)) {
    // Both prefixes are needed, since starts_with("FILE:") does not match a line that begins with
    // R5_.
    if (line.starts_with("FILE:") || line.starts_with("R5_FILE:")) {
      members.emplace_back();
      members.back().directory = line.find("is=-D-") != std::string::npos;
      continue;
    }
    // Lines ahead of the first member belong to none, and members.back() must not be called on an
    // empty vector.
    if (members.empty()) continue;
    ExpMember& m = members.back();
    // Finds the key in the current line and returns the text up to the next space or the end of
    // the line. With the key "crc=0x" and the line "  crc=0x1f a", the key is at 2, start is 8 and
    // the result is "1f". Without a later space find gives npos, and substr cuts the huge count
    // down to what is left. A value that may hold spaces can't be read this way.
    const auto field = [&](std::string_view key) -> std::optional<std::string> {
      const auto at = line.find(key);
      if (at == std::string::npos) return std::nullopt;
      const auto start = at + key.size();
      return line.substr(start, line.find(' ', start) - start);
    };
    // Takes the rest of the line after the 7 characters of the prefix, not a field, because a name
    // may contain spaces and field would stop at the first one.
    if (line.starts_with("  name=")) m.name = line.substr(7);
    // A second way to recognise a directory. It can only set the flag, so what the FILE line
    // already found stays.
    if (line.starts_with("  file_flags=") && line.find("DIR") != std::string::npos)
      m.directory = true;
    // The leading space in the key keeps it from matching the end of a longer key such as "xdec=".
    // A line without the key leaves the size as it was.
    if (auto dec = field(" dec=")) m.size = std::stoull(*dec);
    // The 0x belongs to the key, so only the bare digits reach stoul, which is told to read them
    // as base 16.
    if (auto crc = field("crc=0x"))
      m.crc = static_cast<std::uint32_t>(std::stoul(*crc, nullptr, 16));
    if (auto blake = field("blake2sp=")) m.blake2sp = *blake;
    if (line.starts_with("  redir:")) m.redirect = true;
    // The two spaces are part of the prefix, so a "  file_flags=" or "enc_flags=" line does not
    // count here.
    if (line.starts_with("  flags=") && line.find("PASSWORD") != std::string::npos)
      m.rar4_password = true;
    // The flag word alone is not enough; it has to be on an enc_flags line. The count and the salt
    // are looked up in this same line, because field sees no other.
    if (line.find("enc_flags=") != std::string::npos && line.find("TWEAKED") != std::string::npos) {
      m.mac = true;
      m.kdf_count = std::stoi(*field("kdf_lg="));
      const std::string salt = *field("salt=");
      // Two hex digits make one byte: i = 3 takes the characters at 6 and 7. The 16 bytes
      // therefore need 32 digits.
      for (std::size_t i = 0; i < m.salt.size(); ++i)
        m.salt[i] = static_cast<std::uint8_t>(std::stoul(salt.substr(2 * i, 2), nullptr, 16));
    }
  }
  return members;
}

// The checksums as the .exp lists them: plain, or converted with the hash key.
std::string blake2sp_hex(const Bytes& data,
                         const std::optional<std::array<std::uint8_t, 32>>& mac) {
  std::array<std::uint8_t, 32> hash{};
  // The null key with length 0 asks for the plain, unkeyed hash. Output length comes before input
  // length in this call, so the two sizes must not be swapped.
  blake2sp(hash.data(), data.data(), nullptr, hash.size(), data.size(), 0);
  // The key is applied to the 32 raw bytes of the finished hash, not to the data and not to the
  // hex text, so this has to come before the conversion below.
  if (mac) hash = testing::openssl_hmac(*mac, hash);
  std::string hex;
  for (std::uint8_t b : hash) {
    // Room for two digits and the terminating null. The %02x keeps a leading zero, so a byte of 10
    // gives "0a" and the text has 64 characters in all.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}

// Without a key this is the plain CRC-32. With one, the four bytes of the CRC go through the HMAC
// and the 32 bytes that come out are folded back into 32 bits.
std::uint32_t listed_crc(const Bytes& data,
                         const std::optional<std::array<std::uint8_t, 32>>& mac) {
  const std::uint32_t crc = arcflux::crc32(data);
  if (!mac) return crc;
  // The bytes are laid out lowest first by shifting, whatever the byte order of the machine: a CRC
  // of 0x12345678 is hashed as 78 56 34 12. Another order would give a wholly different digest.
  const std::uint8_t raw[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                               static_cast<std::uint8_t>(crc >> 16),
                               static_cast<std::uint8_t>(crc >> 24)};
  const auto digest = testing::openssl_hmac(*mac, raw);
  std::uint32_t folded = 0;
  // XORs the digest together as eight little-endian 32-bit words: byte i goes to the bits from (i
  // mod 4) * 8 up, so bytes 1, 5, 9 and so on up to 29 share bits 8 to 15.
  for (int i = 0; i < 32; ++i) folded ^= std::uint32_t{digest[i]} << ((i & 3) * 8);
  return folded;
}

struct RarfileCase {
  const char* file;
  // Used to open the archive and again to derive the hash key for members with converted
  // checksums, so a case that has such members must give it.
  std::optional<std::string_view> password;
  std::vector<std::string> extra_names;  // entries the .exp listing leaves out
};

// Each archive is listed and read, then compared with the .exp file beside it in three steps: the
// names as a whole, the size of each member, and the bytes through a checksum worked out in this
// test. Members that can't be read must fail with the exact text expected of them.
TEST(RarFixtures, RarfileArchivesMatchTheirListings) {
  const RarfileCase cases[] = {
      {"ctime0.rar", {}, {}},
      {"ctime1.rar", {}, {}},
      {"ctime2.rar", {}, {}},
      {"ctime3.rar", {}, {}},
      {"ctime4.rar", {}, {}},
      {"ctime5.rar", {}, {}},
      {"rar3-comment-plain.rar", {}, {}},
      {"rar3-comment-psw.rar", {}, {}},
      {"rar3-owner.rar", {}, {}},
      {"rar3-readonly-unix.rar", {}, {}},
      {"rar3-readonly-win.rar", {}, {}},
      {"rar3-solid.rar", {}, {}},
      {"rar3-subdirs.rar", {}, {}},
      {"rar3-symlink-unix.rar", {}, {}},
      // Old versions kept by the archiver carry ";N" names that rarfile does not list.
      {"rar3-versions.rar", {}, {"versioned.txt;1", "versioned.txt;2"}},
      {"rar5-blake.rar", {}, {}},
      {"rar5-crc.rar", {}, {}},
      {"rar5-dups.rar", {}, {}},
      {"rar5-evil-symlink-traversal.rar", {}, {}},
      {"rar5-hlink.rar", {}, {}},
      {"rar5-owner.rar", {}, {}},
      {"rar5-quick-open.rar", {}, {}},
      {"rar5-readonly-unix.rar", {}, {}},
      {"rar5-readonly-win.rar", {}, {}},
      {"rar5-solid-qo.rar", {}, {}},
      {"rar5-solid.rar", {}, {}},
      {"rar5-subdirs.rar", {}, {}},
      {"rar5-symlink-unix.rar", {}, {}},
      {"rar5-symlink-win.rar", {}, {}},
      {"rar5-times.rar", {}, {}},
      {"rar5-times2.rar", {}, {}},
      {"rar5-versions.rar", {}, {}},
      {"seektest.rar", {}, {}},
      {"unicode.rar", {}, {}},
      {"unicode2.rar", {}, {}},
      {"rar5-psw.rar", "password", {}},
      {"rar5-hpsw.rar", "password", {}},
      {"rar5-psw-blake.rar", "password", {}},
  };
  for (const RarfileCase& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = archives() / "rarfile" / c.file;
    // The last member of a name is the one listed.
    std::map<std::string, ExpMember> expected;
    // The suffix is added to a copy of the path, as += changes its left side and path is const:
    // rar5-crc.rar becomes rar5-crc.rar.exp. Directories are left out because the names compared
    // below are those of the source's items, which do not include them.
    for (ExpMember& m : read_exp(fs::path(path) += ".exp"))
      if (!m.directory) expected[m.name] = m;
    // Stops when the .exp file is absent or held no file members, since there would be nothing to
    // compare the archive with.
    ASSERT_FALSE(expected.empty());

    auto listing = list(path, c.password);
    ASSERT_TRUE(listing) << listing.error().text;
    const RarSource source = source_of(path, std::move(*listing));
    // Kept in the order the source gives them and deliberately not sorted, so the comparison below
    // also checks that the source hands out its items sorted by name.
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < source.len(); ++i) names.emplace_back(source.item_name(i));
    std::vector<std::string> wanted_names;
    for (const auto& [name, m] : expected) wanted_names.push_back(name);
    wanted_names.insert(wanted_names.end(), c.extra_names.begin(), c.extra_names.end());
    // The names from the map come in order already, but the extra ones were appended at the end
    // and have to be sorted in among them.
    std::sort(wanted_names.begin(), wanted_names.end());
    EXPECT_EQ(names, wanted_names);

    for (std::uint64_t i = 0; i < source.len(); ++i) {
      const auto it = expected.find(std::string(source.item_name(i)));
      // Only the names in extra_names get here without a listed member if the name check held.
      // Nothing is known of their size or checksum, so they are not read.
      if (it == expected.end()) continue;
      const ExpMember& m = it->second;
      SCOPED_TRACE(m.name);
      EXPECT_EQ(source.item_size(i), m.size);
      auto bytes = source.read(i);
      // The password case comes first, so a member that is also a redirect is still expected to
      // report the encryption. A redirect of size 0 goes on to the last branch and must read as
      // empty data with a matching checksum.
      if (m.rar4_password) {
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().text(),
                  "this entry is password protected, and RAR4 encryption is not supported");
      } else if (m.redirect && m.size > 0) {
        // A link or copy stores no data of its own.
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().text(), "archive entry truncated");
      } else {
        ASSERT_TRUE(bytes) << bytes.error().text();
        EXPECT_EQ(bytes->size(), m.size);
        std::optional<std::array<std::uint8_t, 32>> mac;
        // Derived from the salt and count of this very member, so the key can differ from one
        // member to the next within one archive.
        if (m.mac) mac = testing::test_keys(*c.password, m.salt, m.kdf_count).hash_key;
        // BLAKE2sp is used when the listing has it, otherwise the CRC. The assertion in the other
        // branch makes a member with neither fail instead of passing unchecked.
        if (m.blake2sp) {
          EXPECT_EQ(blake2sp_hex(*bytes, mac), *m.blake2sp);
        } else {
          ASSERT_TRUE(m.crc);
          EXPECT_EQ(listed_crc(*bytes, mac), *m.crc);
        }
      }
    }
  }
}

// Shared by two tests: the next one fills in all three fields, while the libarchive table builds
// it through fails(), which leaves the file name empty.
struct ErrorCase {
  const char* file;
  ArchiveReadErrorKind kind;
  std::string_view text;  // Corrupt and Unsupported
};

// These archives must fail while being listed, before any member is read. Each volume of a set is
// tried by itself, so a later part has to be recognised as part of a set just as the first one is.
TEST(RarFixtures, RarfileArchivesThatFail) {
  const ErrorCase cases[] = {
      // RAR 1.5 and 2.0 wrote header checksums over part of some headers only.
      {"rar15-comment.rar", ArchiveReadErrorKind::Corrupt, "RAR4 header checksum mismatch"},
      {"rar15-comment-lock.rar", ArchiveReadErrorKind::Corrupt, "RAR4 header checksum mismatch"},
      {"rar2-unix-owner.rar", ArchiveReadErrorKind::Corrupt, "RAR4 header checksum mismatch"},
      {"rar202-comment-nopsw.rar", ArchiveReadErrorKind::Corrupt, "RAR4 header checksum mismatch"},
      {"rar202-comment-psw.rar", ArchiveReadErrorKind::Corrupt, "RAR4 header checksum mismatch"},
      {"rar3-old.rar", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar3-vols.part1.rar", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar3-vols.part2.rar", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar3-vols.part3.rar", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar3-old.r00", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar3-old.r01", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar5-vols.part1.rar", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar5-vols.part2.rar", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
      {"rar5-vols.part3.rar", ArchiveReadErrorKind::Unsupported,
       "Multi-volume RAR archives are not supported yet."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.file);
    auto listing = list(archives() / "rarfile" / c.file);
    ASSERT_FALSE(listing);
    // Kind and text are checked separately, as several different defects share the kind Corrupt.
    EXPECT_EQ(listing.error().kind, c.kind);
    EXPECT_EQ(listing.error().text, c.text);
  }
}

// An archive whose RAR 4 headers are encrypted (rar -hp) says so through the open the viewer
// runs: not an empty archive, and not a password question, since no password opens it here.
TEST(RarFixtures, EncryptedRar4HeadersAreUnsupportedThroughTheOpen) {
  const fs::path files[] = {
      archives() / "rarfile" / "rar3-comment-hpsw.rar",
      archives() / "libarchive" / "test_read_format_rar4_encrypted_filenames.rar",
      archives() / "libarchive" / "test_read_format_rar4_solid_encrypted_filenames.rar",
      archives() / "libarchive" / "test_read_format_rar_encryption_header.rar",
  };
  // Whole errors are compared below, so the kind has to match as well as the text. A password
  // question with the same wording would not pass.
  const ArchiveError unsupported =
      ArchiveError::unsupported(std::string(rar_texts::kRar4EncryptedHeaders));
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    ArchiveProgress progress;
    auto plain = open_archive(path, ArchiveKind::Rar, std::nullopt, progress);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), unsupported) << archive_error_debug(plain.error());
    // Remembered passwords, the right one among them, change nothing and are not reported.
    auto tried = open_archive_with_passwords(
        path, ArchiveKind::Rar, {SecureString("wrong"), SecureString("password")}, progress);
    ASSERT_FALSE(tried.outcome);
    EXPECT_EQ(tried.outcome.error(), unsupported);
    // A password here would tell the caller that it had opened the archive, which none did.
    EXPECT_FALSE(tried.password);
  }
}

TEST(RarFixtures, PasswordsOfEncryptedRar5Archives) {
  for (const char* file : {"rar5-psw.rar", "rar5-hpsw.rar", "rar5-psw-blake.rar"}) {
    SCOPED_TRACE(file);
    const fs::path path = archives() / "rarfile" / file;
    // No password, a wrong one and an empty one must all end in the same PasswordRequired. The
    // listing itself has to refuse them, so no member needs to be read to find out.
    for (std::optional<std::string_view> password :
         {std::optional<std::string_view>(), std::optional<std::string_view>("wrong"),
          std::optional<std::string_view>("")}) {
      auto listing = list(path, password);
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error().kind, ArchiveReadErrorKind::PasswordRequired);
    }
    // Through the open: the items are .txt members, so the right password opens an archive
    // without items.
    ArchiveProgress progress;
    auto none = open_rar_archive(path, std::nullopt, progress);
    EXPECT_EQ(none.error().kind, ArchiveErrorKind::PasswordRequired);
    // Empty is the sign of success here: the open got past the password and found no items it
    // wants. A password that was turned down would give PasswordRequired as above.
    auto right = open_rar_archive(path, SecureString("password"), progress);
    EXPECT_EQ(right.error().kind, ArchiveErrorKind::Empty);
  }
}

// What one libarchive member must read as: its bytes (checked against the header's checksum by
// the source) or this error text.
struct MemberOutcome {
  // Compared by position, so the members of a case must be written in the order the source gives
  // them.
  std::string name;
  std::string_view error;  // empty: the bytes
};

// With a failure set, listing the archive must fail and the members are not looked at. Without
// one, the members are the complete list, so an empty list says that the archive opens and has no
// entries.
struct LibarchiveCase {
  const char* file;
  // Only the kind and the text are compared; the archive is named by the field above.
  std::optional<ErrorCase> failure;
  std::vector<MemberOutcome> members;
};

// These texts are compared whole with what read reports, so a change of wording in the reader has
// to be made here too.
constexpr std::string_view kRar4Password =
    "this entry is password protected, and RAR4 encryption is not supported";
constexpr std::string_view kNotSupported =
    "this entry (or one before it in its solid group) uses a RAR feature that is not supported yet";
constexpr std::string_view kTruncated = "archive entry truncated";

// Without a text the expected message is empty, and it is compared all the same. The
// PasswordRequired cases rely on this.
ErrorCase fails(ArchiveReadErrorKind kind, std::string_view text = {}) { return {"", kind, text}; }

// Damage may show at two points, and the table keeps them apart. An archive whose headers are bad
// fails as a whole in the listing, while one with sound headers and bad data, such as the
// bad_tables one, lists normally and fails only when its member is read.
TEST(RarFixtures, LibarchiveArchives) {
  using K = ArchiveReadErrorKind;
  const std::string_view header_field = "truncated RAR header field";
  const std::string_view volumes = "Multi-volume RAR archives are not supported yet.";
  const std::string_view rar4_headers = rar_texts::kRar4EncryptedHeaders;
  // In a member an empty second value means that it must read without error. Members of one
  // archive are judged separately, so an encrypted b.txt does not keep a.txt and c.txt beside it
  // from being read.
  const LibarchiveCase cases[] = {
      {"test_read_format_rar.rar",
       {},
       {{"test.txt", {}}, {"testdir/test.txt", {}}, {"testlink", {}}}},
      {"test_read_format_rar3_lowdist_reset.rar", {}, {{"lowdist-reset.bin", {}}}},
      {"test_read_format_rar4_encrypted.rar",
       {},
       {{"a.txt", {}}, {"b.txt", kRar4Password}, {"c.txt", {}}, {"d.txt", kRar4Password}}},
      {"test_read_format_rar4_encrypted_filenames.rar", fails(K::Unsupported, rar4_headers), {}},
      {"test_read_format_rar4_solid_encrypted.rar",
       {},
       {{"a.txt", kRar4Password},
        {"b.txt", kRar4Password},
        {"c.txt", kRar4Password},
        {"d.txt", kRar4Password}}},
      {"test_read_format_rar4_solid_encrypted_filenames.rar",
       fails(K::Unsupported, rar4_headers),
       {}},
      // arcflux leaves the RAR 5 ARM filter out.
      {"test_read_format_rar5_arm.rar", {}, {{"elf-Linux-ARMv7-ls", kNotSupported}}},
      {"test_read_format_rar5_arm_filter_on_window_boundary.rar",
       fails(K::Corrupt, header_field),
       {}},
      {"test_read_format_rar5_bad_tables.rar",
       {},
       {{"bad_tables.txt", "invalid Huffman code lengths"}}},
      {"test_read_format_rar5_bad_window_sz_in_mltarc_file.rar",
       fails(K::Corrupt, header_field),
       {}},
      {"test_read_format_rar5_blake2.rar", {}, {{"cebula.txt", {}}}},
      {"test_read_format_rar5_block_size_is_too_small.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_bytes_remaining_underflow.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_compressed.rar", {}, {{"test.bin", {}}}},
      {"test_read_format_rar5_data_ready_pointer_leak.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_decode_number_out_of_bounds_read.rar",
       fails(K::Corrupt, header_field),
       {}},
      {"test_read_format_rar5_different_solid_window_size.rar",
       fails(K::Corrupt, header_field),
       {}},
      {"test_read_format_rar5_different_window_size.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_different_winsize_on_merge.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_dirdata.rar", {}, {}},
      {"test_read_format_rar5_distance_overflow.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_encrypted.rar", fails(K::PasswordRequired), {}},
      {"test_read_format_rar5_encrypted_filenames.rar", fails(K::PasswordRequired), {}},
      {"test_read_format_rar5_extra_field_version.rar", {}, {{"bin/2to3", {}}}},
      {"test_read_format_rar5_fileattr.rar",
       {},
       {{"hidden.txt", {}}, {"readonly.txt", {}}, {"ro_hidden.txt", {}}, {"system.txt", {}}}},
      {"test_read_format_rar5_hardlink.rar", {}, {{"file.txt", {}}, {"hardlink.txt", kTruncated}}},
      {"test_read_format_rar5_invalid_dict_reference.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_invalid_hash_valid_htime_exfld.rar", {}, {{"file.txt", {}}}},
      {"test_read_format_rar5_leftshift1.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_leftshift2.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_loop_bug.rar", {}, {{"a", "encoded stream is corrupt"}}},
      {"test_read_format_rar5_main_block_extra_bytes.rar", {}, {{"helloworld.txt", {}}}},
      {"test_read_format_rar5_multiarchive.part01.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive.part02.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive.part03.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive.part04.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive.part05.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive.part06.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive.part07.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive.part08.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive_solid.part01.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive_solid.part02.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive_solid.part03.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiarchive_solid.part04.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar5_multiple_files.rar",
       {},
       {{"test1.bin", {}}, {"test2.bin", {}}, {"test3.bin", {}}, {"test4.bin", {}}}},
      {"test_read_format_rar5_multiple_files_solid.rar",
       {},
       {{"test1.bin", {}}, {"test2.bin", {}}, {"test3.bin", {}}, {"test4.bin", {}}}},
      {"test_read_format_rar5_nonempty_dir_stream.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_only_crypt_exfld.rar", fails(K::PasswordRequired), {}},
      {"test_read_format_rar5_owner.rar",
       {},
       {{"nobody.txt", {}}, {"numeric.txt", {}}, {"root.txt", {}}}},
      {"test_read_format_rar5_owner_name_toolong.rar",
       fails(K::Corrupt, "RAR header checksum mismatch"),
       {}},
      {"test_read_format_rar5_readtables_overflow.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_skip_block_extra_bytes.rar", {}, {{"helloworld.txt", {}}}},
      {"test_read_format_rar5_solid.rar",
       {},
       {{"test.bin", {}},
        {"test1.bin", {}},
        {"test2.bin", {}},
        {"test3.bin", {}},
        {"test4.bin", {}},
        {"test5.bin", {}},
        {"test6.bin", {}}}},
      {"test_read_format_rar5_solid_encrypted.rar", fails(K::PasswordRequired), {}},
      {"test_read_format_rar5_solid_encrypted_filenames.rar", fails(K::PasswordRequired), {}},
      {"test_read_format_rar5_stored.rar", {}, {{"helloworld.txt", {}}}},
      {"test_read_format_rar5_stored_manyfiles.rar",
       {},
       {{"cebula.txt", {}}, {"make_uue.tcl", {}}, {"test.bin", {}}}},
      {"test_read_format_rar5_symlink.rar",
       {},
       {{"dirlink", kTruncated}, {"file.txt", {}}, {"symlink.txt", kTruncated}}},
      {"test_read_format_rar5_truncated_huff.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_unicode.rar",
       {},
       {{"Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", kTruncated}, {"𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt", {}}, {"👋🌎.txt", {}}}},
      {"test_read_format_rar5_unpacked_size_exceeds_declared.rar",
       fails(K::Corrupt, "RAR extra area overruns header"),
       {}},
      {"test_read_format_rar5_unsupported_exfld.rar", {}, {{"file.txt", {}}}},
      {"test_read_format_rar5_win32.rar",
       {},
       {{"test.bin", {}},
        {"test1.bin", {}},
        {"test2.bin", {}},
        {"test3.bin", {}},
        {"test4.bin", {}},
        {"test5.bin", {}},
        {"test6.bin", {}}}},
      {"test_read_format_rar5_window_buf_and_size_desync.rar", fails(K::Corrupt, header_field), {}},
      {"test_read_format_rar5_zip_in_rar.rar",
       {},
       {{"payload/inner.zip", {}}, {"payload/real_after.txt", {}}}},
      {"test_read_format_rar_binary_data.rar",
       {},
       {{"LibarchiveAddingTest.odt", {}}, {"random_data.bin", {}}}},
      {"test_read_format_rar_compress_best.rar",
       {},
       {{"LibarchiveAddingTest.html", {}},
        {"testdir/LibarchiveAddingTest.html", {}},
        {"testdir/test.txt", {}},
        {"testlink", {}}}},
      {"test_read_format_rar_compress_normal.rar",
       {},
       {{"LibarchiveAddingTest.html", {}},
        {"testdir/LibarchiveAddingTest.html", {}},
        {"testdir/test.txt", {}},
        {"testlink", {}}}},
      {"test_read_format_rar_encryption_data.rar",
       {},
       {{"bar.txt", kRar4Password}, {"foo.txt", kRar4Password}}},
      {"test_read_format_rar_encryption_header.rar", fails(K::Unsupported, rar4_headers), {}},
      {"test_read_format_rar_encryption_partially.rar",
       {},
       {{"bar.txt", {}}, {"foo.txt", kRar4Password}}},
      {"test_read_format_rar_endarc_huge.rar",
       fails(K::Corrupt, "RAR4 header checksum mismatch"),
       {}},
      {"test_read_format_rar_filter.rar", {}, {{"bsdcat.exe", {}}}},
      {"test_read_format_rar_invalid1.rar", {}, {}},
      {"test_read_format_rar_multi_lzss_blocks.rar", {}, {{"multi_lzss_blocks_test.txt", {}}}},
      {"test_read_format_rar_multivolume.part0001.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar_multivolume.part0002.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar_multivolume.part0003.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar_multivolume.part0004.rar", fails(K::Unsupported, volumes), {}},
      {"test_read_format_rar_newsub_huge.rar", {}, {}},
      {"test_read_format_rar_newsub_rr_over_1m.rar", {}, {}},
      {"test_read_format_rar_noeof.rar", {}, {{"test.txt", {}}}},
      {"test_read_format_rar_overflow.rar", {}, {{"0", kNotSupported}}},
      {"test_read_format_rar_ppmd_lzss_conversion.rar",
       {},
       {{"ppmd_lzss_conversion_test.txt", {}}}},
      // Damaged headers that mark the member as encrypted: it is never decoded. Its name's
      // bytes FF FF fit no code page but 437's, where they are no-break spaces.
      {"test_read_format_rar_ppmd_use_after_free.rar",
       {},
       {{"\u00a0\u00a0"
         "BBBB/unset\tgid\rd\r\x1D\x0B",
         kRar4Password}}},
      {"test_read_format_rar_ppmd_use_after_free2.rar",
       {},
       {{"\u00a0\u00a0"
         "BBBB/un&&&&gid\rd\r\x1D\x0B",
         kRar4Password}}},
      {"test_read_format_rar_seek_data_cursor0.rar",
       fails(K::Corrupt, "RAR4 header checksum mismatch"),
       {}},
      {"test_read_format_rar_subblock.rar", {}, {{"test.txt", {}}}},
      {"test_read_format_rar_symlink_huge.rar", {}, {}},
      {"test_read_format_rar_unbound_staticdata.rar",
       {},
       {{"poc_b76.txt", "encoded stream is corrupt"}}},
      {"test_read_format_rar_unicode.rar",
       {},
       {{"abcdefghijklmnopqrsテスト.txt", {}},
        {"表だよ/ファイル", {}},
        {"表だよ/新しいフォルダ/新規テキスト ドキュメント.txt", {}},
        {"表だよ/漢字長いファイル名long-filename-in-漢字.txt", {}}}},
      {"test_read_format_rar_windows.rar",
       {},
       {{"test.txt", {}}, {"testdir/test.txt", {}}, {"testshortcut.lnk", {}}}},
  };
  for (const LibarchiveCase& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = archives() / "libarchive" / c.file;
    auto listing = list(path);
    if (c.failure) {
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error().kind, c.failure->kind);
      EXPECT_EQ(listing.error().text, c.failure->text);
      // There is no listing to build a source from, so the rest of the loop must be skipped.
      continue;
    }
    ASSERT_TRUE(listing) << listing.error().text;
    const RarSource source = source_of(path, std::move(*listing));
    // Has to stop the test on a difference, because the loop below uses the source's index in
    // c.members and would run past its end if the source had more items.
    ASSERT_EQ(source.len(), c.members.size());
    for (std::uint64_t i = 0; i < source.len(); ++i) {
      const MemberOutcome& want = c.members[i];
      EXPECT_EQ(source.item_name(i), want.name);
      auto bytes = source.read(i);
      if (want.error.empty()) {
        ASSERT_TRUE(bytes) << want.name << ": " << bytes.error().text();
        EXPECT_EQ(bytes->size(), source.item_size(i));
        // The bytes were compared with a checksum from the header.
        const RarEntry& entry = source.listing().entries[i];
        // Without a checksum in the header a successful read would show nothing about the bytes.
        // Only entries of size 0 may lack one, as they have no bytes to check.
        EXPECT_TRUE(!entry.checksum.empty() || entry.size == 0) << want.name;
      } else {
        ASSERT_FALSE(bytes) << want.name;
        EXPECT_EQ(bytes.error().text(), want.error) << want.name;
      }
    }
  }
}

}  // namespace
}  // namespace rk::archive
