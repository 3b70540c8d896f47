/*
 * Derives the RAR 5 keys from a password, decrypts AES-256-CBC data and converts checksums with
 * the hash key. derive_rar5_keys asks the KdfCache first and otherwise runs one long HMAC chain
 * from which it takes the key, the hash key and the check value at three points. member_key pairs
 * the derived key with the IV of the member's record, ready for a CbcDecryptor. HmacSha256 serves
 * both the chain and the checksum conversion. Temporary key material in the derivation is wiped on
 * the cancelled path as well as on the normal one.
 */
#include "rk-archive/rar/rar_crypto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rk-archive/source_terms.h"
#include "rk-source/secure_string.h"

namespace rk::archive {
namespace {

// How many HMAC iterations run between two looks at the cancel flag (about a millisecond).
constexpr std::uint32_t kCancelEvery = 4096;

// Owns one OpenSSL digest context. Copying is deleted because two owners would free the same
// context.
struct MdContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  MdContext() {
    if (!ctx) throw std::bad_alloc();
  }
  MdContext(const MdContext&) = delete;
  MdContext& operator=(const MdContext&) = delete;
  ~MdContext() { EVP_MD_CTX_free(ctx); }
};

// HMAC-SHA256 with the inner and outer pad states computed once, so that one HMAC of a short
// message costs two SHA-256 compressions.
class HmacSha256 {
 public:
  // A key longer than the 64-byte block is replaced by its SHA-256 digest, and a shorter one is
  // filled up with zeros, as HMAC requires.
  explicit HmacSha256(std::span<const std::uint8_t> key) {
    std::array<std::uint8_t, 64> block{};
    if (key.size() > block.size()) {
      unsigned int length = 0;
      EVP_Digest(key.data(), key.size(), block.data(), &length, EVP_sha256(), nullptr);
    } else {
      std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, 64> pad{};
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x36;
    EVP_DigestInit_ex(inner_.ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(inner_.ctx, pad.data(), pad.size());
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x5C;
    EVP_DigestInit_ex(outer_.ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(outer_.ctx, pad.data(), pad.size());
    wipe_bytes(block.data(), block.size());
    wipe_bytes(pad.data(), pad.size());
  }

  // out = HMAC(a || b)
  void compute(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
               std::array<std::uint8_t, 32>& out) {
    unsigned int length = 0;
    // Working on copies leaves inner_ and outer_ ready for the next call. Both inputs are fully
    // absorbed before out is first written, so out may be the same array as a, which the
    // derivation loop relies on.
    EVP_MD_CTX_copy_ex(work_.ctx, inner_.ctx);
    EVP_DigestUpdate(work_.ctx, a.data(), a.size());
    if (!b.empty()) EVP_DigestUpdate(work_.ctx, b.data(), b.size());
    EVP_DigestFinal_ex(work_.ctx, out.data(), &length);
    EVP_MD_CTX_copy_ex(work_.ctx, outer_.ctx);
    EVP_DigestUpdate(work_.ctx, out.data(), out.size());
    EVP_DigestFinal_ex(work_.ctx, out.data(), &length);
  }

 private:
  MdContext inner_, outer_, work_;
};

void xor_into(std::array<std::uint8_t, 32>& f, const std::array<std::uint8_t, 32>& u) {
  for (std::size_t i = 0; i < f.size(); ++i) f[i] ^= u[i];
}

}  // namespace

KdfCache::~KdfCache() {
  for (auto& [id, keys] : keys_) wipe_bytes(&keys, sizeof keys);
}

const Rar5Keys* KdfCache::find(const std::array<std::uint8_t, 16>& salt, std::uint8_t count) const {
  const auto it = keys_.find({salt, count});
  return it == keys_.end() ? nullptr : &it->second;
}

// The reference points into a map node, so it stays valid when other entries are added, until the
// cache ends.
const Rar5Keys& KdfCache::store(const std::array<std::uint8_t, 16>& salt, std::uint8_t count,
                                const Rar5Keys& keys) {
  ++derivations_;
  return keys_.insert_or_assign({salt, count}, keys).first->second;
}

std::expected<Rar5Keys, ArchiveReadError> derive_rar5_keys(KdfCache& cache,
                                                           std::string_view password,
                                                           const std::array<std::uint8_t, 16>& salt,
                                                           std::uint8_t kdf_count,
                                                           const std::atomic<bool>* cancelled) {
  if (const Rar5Keys* hit = cache.find(salt, kdf_count)) return *hit;
  const std::uint64_t n = std::uint64_t{1} << std::min<std::uint8_t>(kdf_count, kMaxKdfCount);
  HmacSha256 hmac({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});

  // PBKDF2 appends the block number to the salt, big-endian. One block gives 32 bytes, the whole
  // size of an AES-256 key, so only block 1 is needed.
  static constexpr std::uint8_t kBlockIndex[4] = {0, 0, 0, 1};
  std::array<std::uint8_t, 32> u{}, f{};
  hmac.compute(salt, kBlockIndex, u);
  f = u;
  Rar5Keys keys;
  // At the top of round j, f is the XOR of the first j HMAC outputs. For kdf_count 5, n is 32 and
  // total 64: key is taken at j = 32, hash_key at 48, and the loop leaves at 64 before another
  // HMAC, with f ready for the check value.
  const std::uint64_t total = n + 32;
  for (std::uint64_t j = 1; j <= total; ++j) {
    if (j == n) keys.key = f;
    if (j == n + 16) keys.hash_key = f;
    if (j == total) break;
    // The first look comes at j = 4096, so a count of 11 or less (at most 2080 rounds) finishes
    // without reading the flag.
    if (j % kCancelEvery == 0 && cancelled && cancelled->load(std::memory_order_relaxed)) {
      wipe_bytes(&keys, sizeof keys);
      wipe_bytes(f.data(), f.size());
      wipe_bytes(u.data(), u.size());
      return std::unexpected(ArchiveReadError::of(ArchiveReadErrorKind::Cancelled));
    }
    hmac.compute(u, {}, u);
    xor_into(f, u);
  }
  // Folds 32 bytes to 8 by XOR of every eighth byte: check[0] is f[0] ^ f[8] ^ f[16] ^ f[24].
  for (std::size_t i = 0; i < keys.check.size(); ++i)
    keys.check[i] = f[i] ^ f[i + 8] ^ f[i + 16] ^ f[i + 24];
  wipe_bytes(f.data(), f.size());
  wipe_bytes(u.data(), u.size());
  // stored refers to the cache's own copy, so wiping the local keys does not touch it.
  const Rar5Keys& stored = cache.store(salt, kdf_count, keys);
  wipe_bytes(&keys, sizeof keys);
  return stored;
}

std::expected<std::pair<AesKey, AesIv>, ArchiveReadError> member_key(
    KdfCache& cache, std::string_view password, const FileEncryption& record,
    const std::atomic<bool>* cancelled) {
  auto keys = derive_rar5_keys(cache, password, record.salt, record.kdf_count, cancelled);
  if (!keys) return std::unexpected(keys.error());
  return std::pair{keys->key, record.iv};
}

struct CbcDecryptor::Context {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

CbcDecryptor::CbcDecryptor(const AesKey& key, const AesIv& iv)
    : context_(std::make_unique<Context>()) {
  // If this throws, context_ is already built and its destructor runs; EVP_CIPHER_CTX_free accepts
  // null.
  if (!context_->ctx) throw std::bad_alloc();
  EVP_DecryptInit_ex(context_->ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  // With padding on, OpenSSL would hold back the last block until a final call, and the in-place
  // output would lag behind the input.
  EVP_CIPHER_CTX_set_padding(context_->ctx, 0);
}

// The moves and the destructor are defined here because unique_ptr needs the complete Context to
// delete it.
CbcDecryptor::CbcDecryptor(CbcDecryptor&&) noexcept = default;
CbcDecryptor& CbcDecryptor::operator=(CbcDecryptor&&) noexcept = default;
CbcDecryptor::~CbcDecryptor() = default;

void CbcDecryptor::decrypt_in_place(std::span<std::uint8_t> buffer) {
  // OpenSSL takes at most INT_MAX bytes a call; whole blocks only.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  // A buffer of 17 bytes gives 16. The tail is not remembered for the next call, so a caller
  // decrypting in pieces must cut them at multiples of 16.
  std::size_t whole = buffer.size() / 16 * 16;
  std::uint8_t* p = buffer.data();
  while (whole > 0) {
    const std::size_t n = std::min(whole, kStep);
    int out = 0;
    EVP_DecryptUpdate(context_->ctx, p, &out, p, static_cast<int>(n));
    p += n;
    whole -= n;
  }
}

std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 32> out{};
  HmacSha256(key).compute(message, {}, out);
  return out;
}

std::uint32_t mac_crc32(const AesKey& hash_key, std::uint32_t crc) {
  // The CRC enters the HMAC as little-endian bytes: 0x12345678 becomes 78 56 34 12.
  const std::uint8_t raw[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                               static_cast<std::uint8_t>(crc >> 16),
                               static_cast<std::uint8_t>(crc >> 24)};
  const auto digest = hmac_sha256(hash_key, raw);
  std::uint32_t folded = 0;
  // Byte i lands in lane i & 3, so byte 5 is shifted by 8. This equals the XOR of the digest's
  // eight little-endian words.
  for (std::size_t i = 0; i < digest.size(); ++i)
    folded ^= std::uint32_t{digest[i]} << ((i & 3) * 8);
  return folded;
}

Blake2Digest mac_blake2sp(const AesKey& hash_key, const Blake2Digest& digest) {
  return hmac_sha256(hash_key, digest);
}

}  // namespace rk::archive
