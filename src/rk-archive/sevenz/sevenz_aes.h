#pragma once
// 7z's AES-256 encryption: the key derivation (SHA-256 over salt, the password as UTF-16LE and
// a counter, 2^power times) and the CBC decryption of a coder's input, through OpenSSL.
//
// SevenZKeyCache keeps the keys of one archive open, so that the header and every block worker
// derive each (salt, power) key once. Keys are secrets: they are wiped when the cache goes.
// The cache may be used by several threads; mutex_ guards keys_.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "rk-archive/sevenz/sevenz_error.h"
#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

using AesKey = std::array<std::uint8_t, 32>;

// The strongest derivation accepted: 2^24 rounds (a second or so). Beyond it the archive is
// refused rather than left to hang the open.
inline constexpr unsigned kMaxSevenZKeyPower = 24;

// A derivation looks at its cancel flag this often (a few milliseconds of hashing).
inline constexpr std::uint64_t kKeyRoundsBetweenCancelChecks = 65536;

class SevenZKeyCache {
 public:
  SevenZKeyCache() = default;
  SevenZKeyCache(const SevenZKeyCache&) = delete;
  SevenZKeyCache& operator=(const SevenZKeyCache&) = delete;
  ~SevenZKeyCache();

  // The key for password, salt and power (0x3F: salt and password used as the key directly).
  std::expected<AesKey, SevenZError> key(const SecureString& password,
                                         std::span<const std::uint8_t> salt, unsigned power);

  // A derivation started after this stops (Cancelled) soon after the flag is set; the flag
  // must outlive the cache's use. Set before the cache is shared.
  void stop_when(const std::atomic<bool>* cancelled) { cancelled_ = cancelled; }

 private:
  struct Entry {
    std::vector<std::uint8_t> salt;
    unsigned power = 0;
    AesKey key{};
  };
  std::mutex mutex_;
  std::vector<Entry> keys_;  // guarded by mutex_
  const std::atomic<bool>* cancelled_ = nullptr;
};

// Derives the key without a cache; Cancelled soon after `cancelled` is set.
std::expected<AesKey, SevenZError> derive_sevenz_key(const SecureString& password,
                                                     std::span<const std::uint8_t> salt,
                                                     unsigned power,
                                                     const std::atomic<bool>* cancelled = nullptr);

// The decrypted stream of an AES coder (its properties give power, salt and IV). Without a
// password: PasswordRequired.
std::expected<std::unique_ptr<ByteReader>, SevenZError> make_aes_reader(
    ByteReader& input, std::span<const std::uint8_t> properties, const SecureString* password,
    SevenZKeyCache& keys);

}  // namespace rk::archive
