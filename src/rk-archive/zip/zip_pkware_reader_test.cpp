// ZipCrypto members read by our own reader: archives made by 7zz and Info-ZIP's zip, and members
// written by hand where a layout or a kind of damage must be exact.

#include "rk-archive/zip/zip_pkware_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "rk-archive/archive_open.h"
#include "rk-archive/archive_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_listing.h"

namespace rk::archive {
namespace {

using testing::as_bytes;
using testing::quote;
using testing::random_bytes;
using testing::read_all;
using testing::run;
using testing::TestTree;
using testing::text_bytes;
using testing::write_all;
using testing::zipcrypto_encrypt;
using testing::ZipBuilder;

// Accepts whatever name it is asked about, so no result in these tests depends on name filtering.
const auto kAll = [](std::string_view) { return true; };

// No password reaches open_zip_archive as an empty optional, which is distinct from a password of
// no characters.
std::expected<OpenedSource, ArchiveError> open_with(const std::filesystem::path& path,
                                                    std::optional<std::string> password) {
  std::optional<SecureString> secret;
  if (password) secret.emplace(*password);
  return open_zip_archive(path, std::move(secret), kAll);
}

// Little-endian, and unchecked: i + 1 must lie inside b. The bytes 49 28 give 0x2849.
std::uint16_t le16_at(const Bytes& b, std::size_t i) {
  return static_cast<std::uint16_t>(b[i] | b[i + 1] << 8);
}

// The offset of the local header of the member called name.
std::optional<std::size_t> local_header_of(const Bytes& zip, std::string_view name) {
  // The fixed 30 header bytes and the name must both fit, which keeps the reads at i + 26 and the
  // name comparison inside the buffer. Written as a sum, the bound cannot wrap below zero for a
  // short file.
  for (std::size_t i = 0; i + 30 + name.size() <= zip.size(); ++i) {
    // Four signature bytes could also turn up inside packed data, so the recorded name length and
    // the name itself have to agree as well. The first match wins.
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4 &&
        le16_at(zip, i + 26) == name.size() &&
        std::equal(name.begin(), name.end(), zip.begin() + static_cast<std::ptrdiff_t>(i + 30))) {
      return i;
    }
  }
  return std::nullopt;
}

// Each row runs a real tool, confirms from the local header that the archive has the intended
// form, and only then tries passwords and reads the members whole, in part and from several
// threads.
TEST(ZipCrypto, ArchivesFromRealToolsReadWithTheRightPasswordOnly) {
  struct Tool {
    const char* label;
    const char* command;  // run in the folder of the files, writing OUT
    std::uint16_t method;
    bool descriptor;  // flag bit 3, where the check byte is the modification time's
    // Set only for the two stored rows; the others skip the wrong-password expectation, as its
    // outcome could change from run to run.
    bool wrong_password_is_deterministic;
  };
  // A wrong password passes the one-byte check one time in 256 (what follows then is tested
  // apart); "wrong" passes it only for some archives, and the compressing writers salt theirs.
  const Tool tools[] = {
      {"7zz stored", "7zz a -tzip -pright -mem=ZipCrypto -mx=0 OUT photo.jpg noise.png", 0, false,
       true},
      {"7zz deflate", "7zz a -tzip -pright -mem=ZipCrypto -mx=5 OUT photo.jpg noise.png", 8, false,
       false},
      {"7zz bzip2", "7zz a -tzip -pright -mem=ZipCrypto -mm=BZip2 OUT photo.jpg noise.png", 12,
       false, false},
      {"7zz LZMA", "7zz a -tzip -pright -mem=ZipCrypto -mm=LZMA OUT photo.jpg noise.png", 14, false,
       false},
      {"zip deflate", "TZ=UTC zip -q -P right OUT photo.jpg noise.png", 8, true, false},
      {"zip stored", "TZ=UTC zip -q -0 -P right OUT photo.jpg noise.png", 0, true, true},
  };
  TestTree tree;
  // Both files are longer than the 1000 bytes that the read_head check takes from them. Only
  // photo.jpg has its header compared with the row.
  const std::map<std::string, Bytes> files = {{"photo.jpg", text_bytes(300'000, 1)},
                                              {"noise.png", random_bytes(70'000, 2)}};
  for (const auto& [name, bytes] : files) write_all(tree / ("in/" + name), bytes);
  // A fixed time gives the descriptor rows a known check byte: 05:06:08 is the DOS time 5 << 11 |
  // 6 << 5 | 4 = 0x28C4, high byte 0x28. Zip records local time, hence TZ=UTC in its commands.
  ASSERT_TRUE(run("cd " + quote(tree / "in") + " && touch -d '2021-03-04 05:06:08 UTC' *"));
  int n = 0;
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.label);
    // A new name for each row, because both tools add to an archive that already exists instead of
    // replacing it.
    const auto archive = tree / ("a" + std::to_string(n++) + ".zip");
    std::string command = tool.command;
    command.replace(command.find("OUT"), 3, quote(archive));
    ASSERT_TRUE(run("cd " + quote(tree / "in") + " && " + command));
    // The archive is what the row stands for.
    const Bytes zip = read_all(archive);
    const auto header = local_header_of(zip, "photo.jpg");
    ASSERT_TRUE(header);
    // In the local header the flags are at offset 6, the method at 8 and the modification time at
    // 10. Bit 0 of the flags marks an encrypted member.
    const std::uint16_t flags = le16_at(zip, *header + 6);
    EXPECT_EQ(flags & 1, 1);
    EXPECT_EQ((flags & 8) != 0, tool.descriptor);
    EXPECT_EQ(le16_at(zip, *header + 8), tool.method);
    if (tool.descriptor) {
      // Only the time's byte checks the password here, not the CRC's.
      ASSERT_NE(le16_at(zip, *header + 10) >> 8, arcflux::crc32(files.at("photo.jpg")) >> 24);
    }

    // A missing password and a wrong one are expected to give the same error.
    EXPECT_EQ(open_with(archive, std::nullopt).error(),
              ArchiveError::of(ArchiveErrorKind::PasswordRequired));
    if (tool.wrong_password_is_deterministic) {
      EXPECT_EQ(open_with(archive, "wrong").error(),
                ArchiveError::of(ArchiveErrorKind::PasswordRequired));
    }
    auto opened = open_with(archive, "right");
    ASSERT_TRUE(opened) << archive_error_debug(opened.error());
    const SourceHandle& source = opened->source;
    ASSERT_EQ(source->len(), 2u);
    for (std::uint64_t i = 0; i < 2; ++i) {
      // Content is looked up by name, so the order in which a tool wrote the members does not
      // matter.
      const Bytes& want = files.at(std::string(source->item_name(i)));
      EXPECT_EQ(source->read(i).value(), want) << source->item_name(i);
      EXPECT_EQ(source->read_head(i, 1000).value(), Bytes(want.begin(), want.begin() + 1000));
    }
    // Views opened by other threads share the directory's records.
    std::atomic<int> good{0};
    std::vector<std::thread> readers;
    // Four threads over two members: t % 2 gives 0, 1, 0, 1, so each member is read by two
    // threads. t is captured by value because the loop goes on changing it.
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&, t] {
        const auto i = static_cast<std::uint64_t>(t % 2);
        // A failed read becomes empty bytes, which equal neither file, so it simply goes
        // uncounted. The threads only count; the expectation stays on the main thread.
        if (source->read(i).value_or(Bytes{}) == files.at(std::string(source->item_name(i)))) {
          ++good;
        }
      });
    }
    // All threads must be joined before the count is final and before source goes away.
    for (auto& r : readers) r.join();
    EXPECT_EQ(good.load(), 4);
  }
}

// Deflate data in one stored block, the form of deflate simplest to write by hand.
Bytes deflate_block(const Bytes& plain, bool final) {
  // The block's length field has 16 bits, so plain may hold at most 65,535 bytes.
  const auto n = static_cast<std::uint16_t>(plain.size());
  // Bit 0 of the first byte marks the last block, and the zero bits above it select a stored one.
  // The length and its complement follow, low byte first: 3000 is 0x0BB8, so a final block starts
  // 01 B8 0B 47 F4.
  Bytes out = {static_cast<std::uint8_t>(final ? 1 : 0), static_cast<std::uint8_t>(n),
               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n),
               static_cast<std::uint8_t>(~n >> 8)};
  out.insert(out.end(), plain.begin(), plain.end());
  return out;
}

// data behind a ZipCrypto header whose last byte is check, encrypted with password.
Bytes encrypt(const Bytes& data, std::string_view password, std::uint8_t check) {
  // Eleven fixed bytes and the check byte make up the 12-byte header. Fixed values keep the
  // encrypted members the same in every run.
  Bytes out = {0x5e, 0x31, 0xa7, 0x02, 0xc4, 0x99, 0x10, 0x6b, 0xf0, 0x3d, 0x88, check};
  out.insert(out.end(), data.begin(), data.end());
  // Header and data go through the cipher in one pass, since the data continue with the keys as
  // the header left them.
  zipcrypto_encrypt(out, password);
  return out;
}

// Each case becomes an archive of one member. Opening it must give the plain bytes or the expected
// kind of error; where a text is given too, the member is read again through list_zip to see the
// cause.
TEST(ZipCrypto, HandWrittenMembersAndTheirDamage) {
  const Bytes plain = text_bytes(3000, 5);
  const std::uint32_t crc = arcflux::crc32(plain);
  constexpr std::uint16_t kTime = 0x2849;  // 05:02:18
  const auto crc_byte = static_cast<std::uint8_t>(crc >> 24);
  // Were the two bytes equal, the descriptor cases could not show that the time's byte is accepted
  // in place of the CRC's.
  ASSERT_NE(crc_byte, kTime >> 8);
  // Packed below as a block not marked final, so the decoder still expects another block when the
  // data run out.
  const Bytes half(plain.begin(), plain.begin() + 1500);
  Bytes bad_lengths = deflate_block(plain, true);
  // Byte 3 is the low byte of the length's complement. Changing it from 47 to 46 makes the two
  // length fields disagree, which inflate reports as a data error.
  bad_lengths[3] ^= 0x01;

  struct Case {
    const char* label;
    std::uint16_t method;
    Bytes packed;  // before encryption
    std::uint8_t check;
    std::uint16_t flags = 1;
    std::uint32_t recorded_crc = 0;   // 0: the plain bytes'
    std::uint32_t recorded_size = 0;  // 0: the plain bytes'
    std::size_t keep = SIZE_MAX;      // encrypted bytes kept
    bool zip64 = false;
    const char* password = "right";
    // The open's answer, and for a failing read with the right password its text.
    std::optional<ArchiveErrorKind> open_error = std::nullopt;
    // Empty skips the second look through list_zip.
    const char* read_error = "";
  };
  // Content that does not decompress or fails its CRC is expected as PasswordRequired, because a
  // wrong password could cause it; data that merely end too soon are Corrupt. The CRC case records
  // crc ^ 1, which changes only the lowest bit, so the check byte still matches the high byte and
  // the mismatch shows only at the end of the data.
  const Case cases[] = {
      {.label = "stored", .method = 0, .packed = plain, .check = crc_byte},
      {.label = "stored, ZIP64 directory",
       .method = 0,
       .packed = plain,
       .check = crc_byte,
       .zip64 = true},
      {.label = "stored, wrong password",
       .method = 0,
       .packed = plain,
       .check = crc_byte,
       .password = "wrong",
       .open_error = ArchiveErrorKind::PasswordRequired},
      {.label = "deflate", .method = 8, .packed = deflate_block(plain, true), .check = crc_byte},
      {.label = "deflate, wrong password",
       .method = 8,
       .packed = deflate_block(plain, true),
       .check = crc_byte,
       .password = "wrong",
       .open_error = ArchiveErrorKind::PasswordRequired},
      {.label = "data descriptor, checked by the time",
       .method = 8,
       .packed = deflate_block(plain, true),
       .check = kTime >> 8,
       .flags = 1 | 8},
      {.label = "data descriptor, wrong password",
       .method = 8,
       .packed = deflate_block(plain, true),
       .check = kTime >> 8,
       .flags = 1 | 8,
       .password = "wrong",
       .open_error = ArchiveErrorKind::PasswordRequired},
      {.label = "the CRC fails after decryption",
       .method = 0,
       .packed = plain,
       .check = crc_byte,
       .recorded_crc = crc ^ 1,
       .open_error = ArchiveErrorKind::PasswordRequired,
       .read_error = "CRC error"},
      // Decrypted data that do not decompress are what a wrong password gives too.
      {.label = "damaged deflate data",
       .method = 8,
       .packed = bad_lengths,
       .check = crc_byte,
       .open_error = ArchiveErrorKind::PasswordRequired,
       .read_error = "Zlib error: data error"},
      {.label = "deflate data ending before their end marker",
       .method = 8,
       .packed = deflate_block(half, false),
       .check = crc_byte,
       .open_error = ArchiveErrorKind::Corrupt,
       .read_error = "archive entry truncated"},
      {.label = "fewer bytes than recorded",
       .method = 8,
       .packed = deflate_block(plain, true),
       .check = crc_byte,
       .recorded_size = 3100,
       .open_error = ArchiveErrorKind::Corrupt,
       .read_error = "archive entry truncated"},
      {.label = "the encryption header cut short",
       .method = 0,
       .packed = {},
       .check = crc_byte,
       .keep = 5,
       .open_error = ArchiveErrorKind::Corrupt,
       .read_error = "Premature end of file"},
  };
  TestTree tree;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Encryption always uses "right"; the case's password is only for opening.
    Bytes data = encrypt(c.packed, "right", c.check);
    // The cut comes after encryption, so keep = 5 leaves 5 of the header's 12 bytes. The default
    // SIZE_MAX keeps everything.
    data.resize(std::min(data.size(), c.keep));
    ZipBuilder builder;
    // The bytes are already packed and encrypted; method, CRC and size describe what they should
    // decode to, which lets a case record values that do not fit its data.
    builder.add_stored_bytes("a.jpg", data,
                             {.flags = c.flags,
                              .method = c.method,
                              .dos_time = kTime,
                              .crc = c.recorded_crc != 0 ? c.recorded_crc : crc,
                              .size = c.recorded_size != 0 ? c.recorded_size : 3000});
    if (c.zip64) builder.zip64();
    const auto archive = tree / "a.zip";
    write_all(archive, builder.finish());

    auto opened = open_with(archive, c.password);
    if (!c.open_error) {
      ASSERT_TRUE(opened) << archive_error_debug(opened.error());
      EXPECT_EQ(opened->source->read(0).value(), plain);
      continue;
    }
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, *c.open_error) << archive_error_debug(opened.error());
    if (*c.read_error != '\0') {
      // Listing succeeds even for these damaged members, so the failure appears at read(0) with
      // the text of its cause, which the error kind from opening does not show.
      auto listed = list_zip(archive, SecureString(c.password), kAll);
      ASSERT_TRUE(listed);
      EXPECT_EQ((*listed)->read(0).error().text(), c.read_error);
    }
  }
}

// Wrong passwords whose decryption of the member's encryption header ends in its check byte
// (about one in 256 does): only the data after the header tell them from the right one.
std::vector<std::string> passwords_passing_the_check(const Bytes& zip, std::string_view name,
                                                     std::uint32_t crc, std::size_t count) {
  const std::size_t header = local_header_of(zip, name).value();
  const std::uint16_t flags = le16_at(zip, header + 6), dos_time = le16_at(zip, header + 10);
  // The same sum as in PkwareMemberReader::open: the data follow the local header's own name and
  // extra field, whose lengths are at offsets 26 and 28.
  const std::size_t data = header + 30 + le16_at(zip, header + 26) + le16_at(zip, header + 28);
  std::vector<std::string> found;
  // The loop has no limit of its own. At one hit in 256, four passwords take about 1024
  // candidates, or about half that where the time's byte is accepted too.
  for (int k = 0; found.size() < count; ++k) {
    std::string candidate = "wrong-" + std::to_string(k);
    // decrypt works in place, so each candidate needs a fresh copy of the encrypted header.
    Bytes bytes(zip.begin() + static_cast<std::ptrdiff_t>(data),
                zip.begin() + static_cast<std::ptrdiff_t>(data + kPkwareHeaderBytes));
    // New keys for each candidate, since decrypting advances them.
    PkwareKeys(candidate).decrypt(bytes);
    const std::uint8_t check = bytes.back();
    // Must accept exactly what PkwareMemberReader::open accepts, including the CRC's byte when a
    // descriptor is flagged; otherwise the passwords found might be refused at the check byte and
    // never reach the data.
    if (check == crc >> 24 || ((flags & 8) != 0 && check == dos_time >> 8)) {
      found.push_back(std::move(candidate));
    }
  }
  return found;
}

// With the check byte passed, only failed decompression or a wrong CRC or size can expose the
// password, and opening must still answer PasswordRequired.
TEST(ZipCrypto, AWrongPasswordPassingTheCheckByteIsStillAPasswordAnswer) {
  const char* commands[] = {
      "7zz a -tzip -pright -mem=ZipCrypto -mm=Deflate OUT photo.jpg",
      "7zz a -tzip -pright -mem=ZipCrypto -mm=BZip2 OUT photo.jpg",
      "7zz a -tzip -pright -mem=ZipCrypto -mm=LZMA OUT photo.jpg",
      "zip -q -P right OUT photo.jpg",
  };
  TestTree tree;
  const Bytes photo = text_bytes(20'000, 3);
  write_all(tree / "in/photo.jpg", photo);
  int n = 0;
  for (const char* command_form : commands) {
    SCOPED_TRACE(command_form);
    const auto archive = tree / ("a" + std::to_string(n++) + ".zip");
    std::string command = command_form;
    command.replace(command.find("OUT"), 3, quote(archive));
    ASSERT_TRUE(run("cd " + quote(tree / "in") + " && " + command));
    // Searched anew for each archive, because the encrypted header differs between them.
    const auto wrong =
        passwords_passing_the_check(read_all(archive), "photo.jpg", arcflux::crc32(photo), 4);
    for (const std::string& password : wrong) {
      EXPECT_EQ(open_with(archive, password).error(),
                ArchiveError::of(ArchiveErrorKind::PasswordRequired))
          << password;
    }
    // The remembered passwords are tried on past the wrong ones.
    std::vector<SecureString> remembered;
    for (const std::string& password : wrong) remembered.emplace_back(password);
    // The right password goes last, so opening succeeds only if all four failures before it are
    // passed over.
    remembered.emplace_back("right");
    ArchiveProgress progress;
    auto opened = open_archive_with_passwords(archive, ArchiveKind::Zip, remembered, progress);
    ASSERT_TRUE(opened.outcome) << archive_error_debug(opened.outcome.error());
    ASSERT_TRUE(opened.password);
    // The outcome also reports which password worked.
    EXPECT_EQ(opened.password->view(), "right");
    EXPECT_EQ(opened.outcome->source->read(0).value(), photo);
  }
}

}  // namespace
}  // namespace rk::archive
