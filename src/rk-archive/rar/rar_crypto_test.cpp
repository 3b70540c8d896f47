/*
 * Checks the key derivation, its cache and cancelling, CBC decryption and the checksum conversion.
 * Expected values come from the helpers in rar_test_builders.h, so the code is compared with a
 * second computation rather than with fixed constants. Each test makes its own KdfCache or
 * decryptors, so the tests do not depend on each other's order.
 */
#include "rk-archive/rar/rar_crypto.h"

#include <gtest/gtest.h>

#include <thread>

#include "rk-archive/rar/rar_test_builders.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {
namespace {

using testing::Bytes;

const std::array<std::uint8_t, 16> kSaltA{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::array<std::uint8_t, 16> kSaltB{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

TEST(RarKeyDerivation, MatchesOpenSslPbkdf2) {
  // These counts give 1, 2 and 32 iterations. The longest password has more than 64 bytes and so
  // takes the branch that hashes the key first.
  for (int count : {0, 1, 5}) {
    for (std::string_view password :
         {std::string_view("password"), std::string_view(""),
          std::string_view("a password longer than the sixty-four "
                           "bytes of one HMAC block, so it is hashed")}) {
      KdfCache cache;
      auto keys =
          derive_rar5_keys(cache, password, kSaltA, static_cast<std::uint8_t>(count), nullptr);
      ASSERT_TRUE(keys);
      const auto expected = testing::test_keys(password, kSaltA, count);
      EXPECT_EQ(keys->key, expected.key) << count;
      EXPECT_EQ(keys->hash_key, expected.hash_key) << count;
      EXPECT_EQ(keys->check, expected.check) << count;
    }
  }
}

TEST(RarKeyDerivation, OncePerDistinctSaltAndCount) {
  KdfCache cache;
  auto first = derive_rar5_keys(cache, "pw", kSaltA, 3, nullptr);
  auto again = derive_rar5_keys(cache, "pw", kSaltA, 3, nullptr);
  // The counter rises only when a result is stored, so it staying at 1 shows that the second call
  // was a cache hit.
  EXPECT_EQ(cache.derivations(), 1u);
  EXPECT_EQ(first->key, again->key);
  auto other_salt = derive_rar5_keys(cache, "pw", kSaltB, 3, nullptr);
  EXPECT_EQ(cache.derivations(), 2u);
  EXPECT_NE(first->key, other_salt->key);
  auto other_count = derive_rar5_keys(cache, "pw", kSaltA, 4, nullptr);
  EXPECT_EQ(cache.derivations(), 3u);
  EXPECT_NE(first->key, other_count->key);
}

TEST(RarKeyDerivation, CountZeroIsOneBlock) {
  KdfCache cache;
  auto keys = derive_rar5_keys(cache, "pw", kSaltA, 0, nullptr);
  // 2^0 is a single iteration, so the key must be taken before the loop computes any further HMAC.
  EXPECT_EQ(keys->key, testing::openssl_pbkdf2("pw", kSaltA, 1));
}

TEST(RarKeyDerivation, CancelFlagStopsALongDerivation) {
  KdfCache cache;
  std::atomic<bool> cancelled{true};
  // Count 24 means over 16 million rounds, so the flag, already set, is seen at round 4096.
  auto keys = derive_rar5_keys(cache, "pw", kSaltA, 24, &cancelled);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().kind, ArchiveReadErrorKind::Cancelled);
  EXPECT_EQ(cache.derivations(), 0u);  // nothing half-done is kept
  // Set from another thread while it runs.
  std::atomic<bool> later{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later = true;
  });
  // The derivation has to outlast the 20 ms delay, or it would succeed and the assertion below
  // would fail.
  keys = derive_rar5_keys(cache, "pw", kSaltB, 24, &later);
  // Join before asserting: a failed ASSERT returns from the test, and destroying a thread that is
  // still joinable terminates the program.
  setter.join();
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().kind, ArchiveReadErrorKind::Cancelled);
}

TEST(RarCbc, WholeBlocksInPiecesAndTailUntouched) {
  AesKey key{};
  key.fill(7);
  AesIv iv{};
  iv.fill(3);
  Bytes plain(48);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 5);
  const Bytes cipher = testing::aes_cbc_encrypt(key, iv, plain);

  Bytes whole = cipher;
  CbcDecryptor one(key, iv);
  one.decrypt_in_place(whole);
  EXPECT_EQ(whole, plain);

  Bytes pieces = cipher;
  CbcDecryptor split(key, iv);
  // The second call can only give the right bytes if the decryptor kept the last ciphertext block
  // of the first as its chaining value.
  split.decrypt_in_place(std::span(pieces).first(16));
  split.decrypt_in_place(std::span(pieces).subspan(16, 32));
  EXPECT_EQ(pieces, plain);

  // One whole block plus one byte: the block is decrypted and byte 16 must keep its ciphertext
  // value.
  Bytes seventeen(cipher.begin(), cipher.begin() + 17);
  CbcDecryptor tail(key, iv);
  tail.decrypt_in_place(seventeen);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 16, seventeen.begin()));
  EXPECT_EQ(seventeen[16], cipher[16]);
}

TEST(RarMac, ChecksumConversionMatchesHmac) {
  AesKey hash_key{};
  hash_key.fill(0x21);
  // The bytes of 0x12345678 in little-endian order, the form in which mac_crc32 feeds the CRC to
  // the HMAC.
  const std::uint8_t raw[4] = {0x78, 0x56, 0x34, 0x12};
  const auto digest = testing::openssl_hmac(hash_key, raw);
  std::uint32_t folded = 0;
  for (int i = 0; i < 32; ++i) folded ^= std::uint32_t{digest[i]} << ((i & 3) * 8);
  EXPECT_EQ(mac_crc32(hash_key, 0x12345678), folded);
  Blake2Digest blake{};
  blake.fill(0x33);
  EXPECT_EQ(mac_blake2sp(hash_key, blake), testing::openssl_hmac(hash_key, blake));
}

}  // namespace
}  // namespace rk::archive
