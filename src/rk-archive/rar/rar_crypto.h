#pragma once
// RAR 5 encryption: the key derivation (PBKDF2-HMAC-SHA256 continued for the hash key and the
// password check value) with its per-open cache, the member key, AES-256-CBC decryption through
// OpenSSL (which uses the processor's AES instructions when it has them), and the conversion of
// member checksums with the hash key.
//
// Thread safety: a KdfCache belongs to the thread running one open. CbcDecryptor values are made
// per read or per data run and used by one thread. The free functions are pure.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "rk-archive/rar/rar_headers.h"
#include "rk-archive/source_terms.h"
#include "rk-source/archive_error.h"

namespace rk::archive {

using AesKey = std::array<std::uint8_t, 32>;
using AesIv = std::array<std::uint8_t, 16>;

struct Rar5Keys {
  AesKey key{};       // PBKDF2 with 2^count iterations
  AesKey hash_key{};  // the same chain 16 iterations further: converts member checksums
  std::array<std::uint8_t, 8> check{};  // 32 further, folded to 8 bytes
};

// One entry per distinct (salt, count) met in one open; the password is fixed for the open.
// Keys are wiped when the cache ends.
class KdfCache {
 public:
  KdfCache() = default;
  KdfCache(const KdfCache&) = delete;
  KdfCache& operator=(const KdfCache&) = delete;
  ~KdfCache();

  const Rar5Keys* find(const std::array<std::uint8_t, 16>& salt, std::uint8_t count) const;
  const Rar5Keys& store(const std::array<std::uint8_t, 16>& salt, std::uint8_t count,
                        const Rar5Keys& keys);
  // How many derivations ran (not answered from the cache).
  std::uint64_t derivations() const { return derivations_; }

 private:
  std::map<std::pair<std::array<std::uint8_t, 16>, std::uint8_t>, Rar5Keys> keys_;
  std::uint64_t derivations_ = 0;
};

// The keys of a password for a salt and count (count at most 24), from the cache or derived and
// stored. The derivation looks at cancelled every few thousand iterations and answers Cancelled
// when it is set (nothing is stored then).
std::expected<Rar5Keys, ArchiveReadError> derive_rar5_keys(KdfCache& cache,
                                                           std::string_view password,
                                                           const std::array<std::uint8_t, 16>& salt,
                                                           std::uint8_t kdf_count,
                                                           const std::atomic<bool>* cancelled);

// The member's AES key and IV (the record's IV). Same errors as derive_rar5_keys.
std::expected<std::pair<AesKey, AesIv>, ArchiveReadError> member_key(
    KdfCache& cache, std::string_view password, const FileEncryption& record,
    const std::atomic<bool>* cancelled);

// AES-256-CBC decryption that keeps its chaining value between calls.
class CbcDecryptor {
 public:
  CbcDecryptor(const AesKey& key, const AesIv& iv);
  CbcDecryptor(CbcDecryptor&&) noexcept;
  CbcDecryptor& operator=(CbcDecryptor&&) noexcept;
  ~CbcDecryptor();

  // Decrypts the whole 16-byte blocks of buffer in place; a shorter tail stays as it is.
  void decrypt_in_place(std::span<std::uint8_t> buffer);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// HMAC-SHA256 of message under key.
std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> message);

// The stored form of a CRC-32 or BLAKE2sp digest of a member whose encryption record has
// use_mac: the HMAC of the checksum under the hash key (folded to 32 bits for the CRC).
std::uint32_t mac_crc32(const AesKey& hash_key, std::uint32_t crc);
Blake2Digest mac_blake2sp(const AesKey& hash_key, const Blake2Digest& digest);

}  // namespace rk::archive
