// Encrypted RAR 5 archives built here with OpenSSL's own PBKDF2 and AES: check values, members
// without check values (where only the decoded bytes can prove the password), checksums
// converted with the hash key, encrypted headers and encrypted solid groups.

#include <gtest/gtest.h>

#include "rk-archive/rar/rar_test_builders.h"
#include "rk-archive/rar/rar_test_support.h"
#include "rk-archive/source_terms.h"
#include "rk-source/test_tree.h"

namespace rk::archive {
namespace {

using testing::build_rar5;
using testing::Bytes;
using testing::bytes_of;
using testing::Rar5StreamWriter;
using testing::Rar5TestMember;
using testing::TestEncryption;

Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

// A compressed member of literals.
Rar5TestMember literal_member(std::string name, const Bytes& data, bool solid) {
  Rar5StreamWriter w;
  w.literals({reinterpret_cast<const char*>(data.data()), data.size()});
  return {.name = std::move(name), .data = data, .packed = w.finish(), .solid = solid};
}

class RarPasswordTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const Bytes& bytes) {
    return testing::write_file(tree_ / ("a" + std::to_string(++count_) + ".rar"), bytes);
  }
  // PasswordRequired, or the entries read with the password.
  static std::expected<std::vector<Bytes>, ArchiveReadErrorKind> read_all(
      const std::filesystem::path& path, std::optional<std::string_view> password) {
    auto listing = testing::list_rar(path, {.password = password});
    if (!listing) return std::unexpected(listing.error().kind);
    const RarSource source = testing::all_entries(path, std::move(*listing));
    std::vector<Bytes> out;
    for (std::uint64_t i = 0; i < source.len(); ++i) {
      auto bytes = source.read(i);
      out.push_back(bytes ? *bytes : bytes_of(bytes.error().text()));
    }
    return out;
  }
  testing::TestTree tree_;
  int count_ = 0;
};

TEST_F(RarPasswordTest, MembersWithoutCheckValueProveThePasswordByTheirBytes) {
  for (bool mac : {false, true}) {
    SCOPED_TRACE(mac ? "use_mac" : "plain CRC");
    TestEncryption enc{.check = false, .mac = mac};
    Rar5TestMember small{.name = "small.jpg", .data = bytes_of("tiny"), .encryption = enc};
    Rar5TestMember large{.name = "large.jpg", .data = noise(300'000, 5), .encryption = enc};
    const auto path = write(build_rar5({large, small}));
    auto right = read_all(path, "password");
    ASSERT_TRUE(right);
    EXPECT_EQ((*right)[0], large.data);  // decrypted in chunks, padding cut
    EXPECT_EQ((*right)[1], small.data);
    EXPECT_EQ(read_all(path, "wrong").error(), ArchiveReadErrorKind::PasswordRequired);
    EXPECT_EQ(read_all(path, std::nullopt).error(), ArchiveReadErrorKind::PasswordRequired);
  }
}

TEST_F(RarPasswordTest, CheckValueDecidesAtOnce) {
  TestEncryption enc;  // with a check value
  const auto path =
      write(build_rar5({{.name = "a.jpg", .data = bytes_of("abc"), .encryption = enc}}));
  EXPECT_EQ(read_all(path, "wrong").error(), ArchiveReadErrorKind::PasswordRequired);
  EXPECT_EQ(*read_all(path, "password"), std::vector<Bytes>{bytes_of("abc")});
}

TEST_F(RarPasswordTest, MacChecksumsAreComparedInTheirConvertedForm) {
  // The stored checksum is the HMAC form of a wrong CRC: the member reads as damaged, while a
  // right one reads (the fixtures with real archiver output cover BLAKE2sp too).
  TestEncryption enc{.mac = true};
  const auto path = write(build_rar5(
      {{.name = "bad.jpg", .data = bytes_of("abc"), .crc_override = 7, .encryption = enc},
       {.name = "good.jpg", .data = bytes_of("abc"), .encryption = enc}}));
  auto read = read_all(path, "password");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0], bytes_of("this entry is damaged (checksum mismatch)"));
  EXPECT_EQ((*read)[1], bytes_of("abc"));
}

TEST_F(RarPasswordTest, EncryptedHeaders) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check ? "check value" : "no check value");
    TestEncryption headers{.salt = {7}, .check = check};
    TestEncryption data{.check = check};
    const auto path =
        write(build_rar5({{.name = "one.jpg", .data = bytes_of("1"), .encryption = data},
                          {.name = "two.jpg", .data = bytes_of("22")}},
                         headers));
    EXPECT_EQ(read_all(path, std::nullopt).error(), ArchiveReadErrorKind::PasswordRequired);
    EXPECT_EQ(read_all(path, "wrong").error(), ArchiveReadErrorKind::PasswordRequired);
    auto right = read_all(path, "password");
    ASSERT_TRUE(right);
    EXPECT_EQ(*right, (std::vector<Bytes>{bytes_of("1"), bytes_of("22")}));
  }
}

TEST_F(RarPasswordTest, EncryptedSolidGroup) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check ? "check value" : "no check value");
    TestEncryption enc{.check = check};
    auto first = literal_member("a.jpg", bytes_of("hello "), false);
    auto second = literal_member("b.jpg", bytes_of("world"), true);
    first.encryption = second.encryption = enc;
    second.encryption->salt[0] = 99;  // a second salt: a second derivation
    second.encryption->iv[0] = 42;
    const auto path = write(build_rar5({first, second}));
    auto right = read_all(path, "password");
    ASSERT_TRUE(right);
    EXPECT_EQ(*right, (std::vector<Bytes>{bytes_of("hello "), bytes_of("world")}));
    EXPECT_EQ(read_all(path, "wrong").error(), ArchiveReadErrorKind::PasswordRequired);
  }
}

TEST_F(RarPasswordTest, EncryptedRunWithABlockHeaderAcrossChunks) {
  // The first block ends 2 or 3 bytes before the 64 KiB boundary of the decryption chunks, so
  // the next block's header is split between two chunks.
  Rar5StreamWriter first_block;
  Bytes text;
  std::uint32_t seed = 1;
  while (first_block.body_bytes() < 65'530) {
    seed = seed * 1664525u + 1013904223u;
    const char c = static_cast<char>('a' + (seed >> 24) % 26);
    first_block.literals(std::string_view(&c, 1));
    text.push_back(static_cast<std::uint8_t>(c));
  }
  Rar5StreamWriter second_block;
  second_block.literals("tail");
  Bytes packed = first_block.finish(false);
  ASSERT_GE(packed.size(), 65'534u);
  ASSERT_LE(packed.size(), 65'535u);
  testing::append(packed, second_block.finish(true));
  testing::append(text, bytes_of("tail"));

  TestEncryption enc{.check = false};
  Rar5TestMember big{.name = "big.jpg", .data = text, .packed = packed, .encryption = enc};
  auto after = literal_member("next.jpg", bytes_of("after"), true);
  after.encryption = enc;
  const auto path = write(build_rar5({big, after}));
  auto read = read_all(path, "password");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0], text);
  EXPECT_EQ((*read)[1], bytes_of("after"));
}

}  // namespace
}  // namespace rk::archive
