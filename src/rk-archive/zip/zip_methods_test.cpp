// Zip members of the methods libzip does not decompress here (LZMA, XZ, PPMd, zstd), plain,
// under ZipCrypto and under WinZip AES, read through the archive open and the zip source the
// viewer uses. 7zz writes the LZMA, XZ and PPMd archives; it has no zstd for zip, so those
// members are zstd's own output put into a zip by hand (and encrypted by hand).

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <map>
#include <string>

#include "rk-archive/archive_open.h"
#include "rk-archive/archive_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_pkware_reader.h"
#include "rk-archive/zip/zip_source.h"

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

// Through the open the archive-open job runs.
std::expected<OpenedSource, ArchiveError> open_through_job(const std::filesystem::path& path,
                                                           std::optional<std::string> password) {
  ArchiveProgress progress;
  std::optional<SecureString> secret;
  if (password) secret.emplace(*password);
  return open_archive(path, ArchiveKind::Zip, std::move(secret), progress);
}

std::uint16_t method_le16(const Bytes& b, std::size_t i) {
  return static_cast<std::uint16_t>(b[i] | b[i + 1] << 8);
}

// The compression method the first local header records (for AES, the one its extra field
// names).
std::uint16_t first_method(const Bytes& zip) {
  const std::uint16_t method = method_le16(zip, 8);
  if (method != 99) return method;
  const std::size_t extra = 30 + method_le16(zip, 26);
  for (std::size_t at = extra; at + 4 <= extra + method_le16(zip, 28);) {
    if (method_le16(zip, at) == 0x9901) return method_le16(zip, at + 9);
    at += 4 + method_le16(zip, at + 2);
  }
  return method;
}

// Pictures the members stand for: long enough for a PPMd model of 1 MiB to run out of memory
// several times (text with a stretch of noise), and small ones.
std::map<std::string, Bytes> member_files() {
  Bytes big = text_bytes(600'000, 11);
  const Bytes noise = random_bytes(100'000, 12);
  big.insert(big.begin() + 300'000, noise.begin(), noise.end());
  return {{"big.jpg", big},
          {"small.png", text_bytes(300, 13)},
          {"sub/noise.webp", random_bytes(40'000, 14)}};
}

void expect_members(const SourceHandle& source, const std::map<std::string, Bytes>& files) {
  ASSERT_EQ(source->len(), files.size());
  for (std::uint64_t i = 0; i < source->len(); ++i) {
    const std::string name(source->item_name(i));
    SCOPED_TRACE(name);
    const Bytes& want = files.at(name);
    auto bytes = source->read(i);
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_TRUE(*bytes == want);
    const std::size_t head = std::min<std::size_t>(want.size(), 100);
    EXPECT_EQ(source->read_head(i, head).value(), Bytes(want.begin(), want.begin() + head));
  }
}

TEST(ZipMethods, SevenZipMembersReadByteExactPlainAndEncrypted) {
  struct Method {
    const char* flags;
    std::uint16_t id;
    bool encrypted_too;  // also under ZipCrypto and AES
  };
  const Method methods[] = {
      {"-mm=LZMA -mx=1", 14, true},
      {"-mm=XZ -mx=1", 95, true},
      {"-mm=PPMd", 98, true},  // order 8 in 4 MiB
      // Order 16 in 1 MiB, cut off when the memory runs out (7-Zip's choice from level 7).
      {"-mm=PPMd -mx=9 -mmem=1m -mo=16", 98, false},
      // Order 2 in 1 MiB, restarting when the memory runs out.
      {"-mm=PPMd -mx=5 -mmem=1m -mo=2", 98, false},
  };
  const char* encryptions[] = {"", "-pright -mem=ZipCrypto", "-pright -mem=AES256"};
  TestTree tree;
  const auto files = member_files();
  for (const auto& [name, bytes] : files) write_all(tree / ("in/" + name), bytes);
  int n = 0;
  for (const Method& method : methods) {
    for (const char* encryption : encryptions) {
      const bool encrypted = *encryption != '\0';
      if (encrypted && !method.encrypted_too) continue;
      SCOPED_TRACE(std::string(method.flags) + " " + encryption);
      const auto archive = tree / ("a" + std::to_string(n++) + ".zip");
      ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -tzip " + method.flags + " " +
                      encryption + " " + quote(archive) + " big.jpg small.png sub/noise.webp"));
      ASSERT_EQ(first_method(read_all(archive)), method.id);
      if (encrypted) {
        EXPECT_EQ(open_through_job(archive, std::nullopt).error(),
                  ArchiveError::of(ArchiveErrorKind::PasswordRequired));
      }
      auto opened =
          open_through_job(archive, encrypted ? std::optional<std::string>("right") : std::nullopt);
      ASSERT_TRUE(opened) << archive_error_debug(opened.error());
      expect_members(opened->source, files);
    }
  }
}

// ---- zstd members, written by hand ----

Bytes zstd_packed(const TestTree& tree, const Bytes& data) {
  write_all(tree / "zstd-in", data);
  std::filesystem::remove(tree / "zstd-in.zst");
  EXPECT_TRUE(run("zstd -q " + quote(tree / "zstd-in") + " -o " + quote(tree / "zstd-in.zst")));
  return read_all(tree / "zstd-in.zst");
}

// A ZipCrypto member: the 12-byte header ending in the CRC's high byte, then the data.
Bytes zipcrypto(const Bytes& data, std::uint32_t crc, std::string_view password) {
  Bytes out = {0x13, 0x8f, 0x42, 0x07, 0xd1, 0x6a,
               0x90, 0x3c, 0x5b, 0xe4, 0x21, static_cast<std::uint8_t>(crc >> 24)};
  out.insert(out.end(), data.begin(), data.end());
  zipcrypto_encrypt(out, password);
  return out;
}

// A WinZip AES-256 member in its AE-2 form: salt, password verifier, the data encrypted in CTR
// mode (a little-endian block counter from 1), and the first 10 bytes of the HMAC-SHA1 of the
// encrypted data.
Bytes winzip_aes(const Bytes& data, std::string_view password) {
  const Bytes salt = random_bytes(16, 77);
  std::uint8_t keys[66];
  EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                   16, 1000, sizeof keys, keys),
            1);
  Bytes out = salt;
  out.insert(out.end(), keys + 64, keys + 66);
  EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(aes, EVP_aes_256_ecb(), nullptr, keys, nullptr);
  EVP_CIPHER_CTX_set_padding(aes, 0);
  const std::size_t start = out.size();
  for (std::size_t at = 0; at < data.size(); at += 16) {
    std::uint8_t counter[16] = {}, stream[16];
    const std::uint64_t block = at / 16 + 1;
    for (int k = 0; k < 8; ++k) counter[k] = static_cast<std::uint8_t>(block >> (8 * k));
    int len = 0;
    EVP_EncryptUpdate(aes, stream, &len, counter, 16);
    for (std::size_t k = 0; k < 16 && at + k < data.size(); ++k) {
      out.push_back(data[at + k] ^ stream[k]);
    }
  }
  EVP_CIPHER_CTX_free(aes);
  std::uint8_t mac[20];
  unsigned mac_length = 0;
  HMAC(EVP_sha1(), keys + 32, 32, out.data() + start, out.size() - start, mac, &mac_length);
  out.insert(out.end(), mac, mac + 10);
  return out;
}

// The extra field of a WinZip AES-256 member (AE-2) of the given method.
Bytes winzip_aes_field(std::uint16_t method) {
  return {0x01,
          0x99,
          7,
          0,
          2,
          0,
          'A',
          'E',
          3,
          static_cast<std::uint8_t>(method),
          static_cast<std::uint8_t>(method >> 8)};
}

TEST(ZipMethods, ZstdMembersReadByteExactPlainAndEncrypted) {
  constexpr std::uint16_t kZstd = 93;
  TestTree tree;
  const auto files = member_files();
  enum class Encryption { None, ZipCrypto, Aes };
  for (const Encryption encryption : {Encryption::None, Encryption::ZipCrypto, Encryption::Aes}) {
    SCOPED_TRACE(static_cast<int>(encryption));
    ZipBuilder builder;
    for (const auto& [name, plain] : files) {
      const Bytes packed = zstd_packed(tree, plain);
      ZipBuilder::Layout layout{.method = kZstd,
                                .crc = arcflux::crc32(plain),
                                .size = static_cast<std::uint32_t>(plain.size())};
      Bytes stored = packed;
      if (encryption == Encryption::ZipCrypto) {
        layout.flags = 1;
        stored = zipcrypto(packed, layout.crc, "right");
      } else if (encryption == Encryption::Aes) {
        layout.flags = 1;
        layout.method = 99;
        layout.crc = 0;
        layout.central_extra = layout.local_extra = winzip_aes_field(kZstd);
        stored = winzip_aes(packed, "right");
      }
      builder.add_stored_bytes(name, stored, layout);
    }
    const auto archive = tree / "zstd.zip";
    write_all(archive, builder.finish());
    const bool encrypted = encryption != Encryption::None;
    if (encrypted) {
      EXPECT_EQ(open_through_job(archive, "wrong").error(),
                ArchiveError::of(ArchiveErrorKind::PasswordRequired));
    }
    auto opened =
        open_through_job(archive, encrypted ? std::optional<std::string>("right") : std::nullopt);
    ASSERT_TRUE(opened) << archive_error_debug(opened.error());
    expect_members(opened->source, files);
  }
}

// Damage inside the compressed data of each of these methods is a failed read with an error
// of its own, and the source reads its other members on.
TEST(ZipMethods, DamagedDataIsAnErrorOfTheRead) {
  TestTree tree;
  const Bytes plain = text_bytes(200'000, 21);
  write_all(tree / "in/a.jpg", plain);
  write_all(tree / "in/b.jpg", as_bytes("intact"));
  const char* methods[] = {"-mm=LZMA", "-mm=XZ", "-mm=PPMd", "-mm=PPMd -mx=9 -mmem=1m"};
  int n = 0;
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    const auto archive = tree / ("d" + std::to_string(n++) + ".zip");
    ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -tzip " + method + " " +
                    quote(archive) + " a.jpg b.jpg"));
    Bytes zip = read_all(archive);
    // a.jpg's data follow its local header, the first one; damage lands in their middle.
    const std::size_t data = 30 + method_le16(zip, 26) + method_le16(zip, 28);
    for (std::size_t k = 0; k < 16; ++k) zip[data + 2000 + k] ^= 0x5A;
    write_all(archive, zip);
    auto opened = open_through_job(archive, std::nullopt);
    ASSERT_TRUE(opened) << archive_error_debug(opened.error());
    auto damaged = opened->source->read(0);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().kind() == IoErrorKind::InvalidData ||
                damaged.error().kind() == IoErrorKind::UnexpectedEof)
        << damaged.error().text();
    EXPECT_EQ(opened->source->read(1).value(), as_bytes("intact"));
  }
}

}  // namespace
}  // namespace rk::archive
