/*
 * Decrypts the AES-256-CBC streams of 7z archives. make_aes_reader takes the key strength, salt
 * and IV from the coder properties and asks SevenZKeyCache for the key, which calls
 * derive_sevenz_key when it has none for that salt and strength. The resulting AesReader decrypts
 * whole blocks as it is read. Buffers that held the password, a key or plain text are overwritten
 * in several places before they are released, and changes to the order of steps should keep that.
 */
#include "rk-archive/sevenz/sevenz_aes.h"

#include <openssl/evp.h>

#include <cstring>

#include "rk-archive/source_terms.h"

namespace rk::archive {

namespace {

// The password as UTF-16LE code units, in a buffer that is wiped when it goes.
class Utf16Password {
 public:
  explicit Utf16Password(std::string_view utf8) {
    // A UTF-8 byte yields at most two bytes here, so the vector does not grow; growing would leave
    // a copy of the password in the old memory.
    bytes_.reserve(utf8.size() * 2 + 4);
    std::size_t i = 0;
    while (i < utf8.size()) {
      const auto c = static_cast<std::uint8_t>(utf8[i]);
      // Stands in for a byte that starts no sequence or whose sequence is cut off by the end; that
      // one byte is then skipped. Continuation bytes are masked, not checked.
      std::uint32_t cp = 0xFFFD;
      std::size_t len = 1;
      if (c < 0x80) {
        cp = c;
      } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
        cp = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
        len = 2;
      } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
        cp = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3F);
        len = 3;
      } else if ((c & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
        cp = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
             (utf8[i + 3] & 0x3F);
        len = 4;
      }
      i += len;
      if (cp >= 0x10000) {
        // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
        cp -= 0x10000;
        put(0xD800 + (cp >> 10));
        put(0xDC00 + (cp & 0x3FF));
      } else {
        put(cp);
      }
    }
  }
  ~Utf16Password() { wipe_bytes(bytes_.data(), bytes_.capacity()); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  void put(std::uint32_t unit) {
    bytes_.push_back(static_cast<std::uint8_t>(unit));
    bytes_.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  std::vector<std::uint8_t> bytes_;
};

SevenZError aes_corrupt(std::string_view what) {
  return SevenZError::corrupt("7z AES: " + std::string(what));
}

class AesReader final : public ByteReader {
 public:
  // A constructor cannot return an error, so a failed setup is kept in ok_ and reported by read.
  // The extra 16 bytes of out_ are the room for one more block that EVP_DecryptUpdate may ask for.
  AesReader(ByteReader& input, const AesKey& key, const std::array<std::uint8_t, 16>& iv)
      : input_(input), ctx_(EVP_CIPHER_CTX_new()), in_(65'536), out_(65'536 + 16) {
    ok_ = ctx_ != nullptr &&
          EVP_DecryptInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
  }
  ~AesReader() override {
    EVP_CIPHER_CTX_free(ctx_);  // cleanses the key schedule
    wipe_bytes(out_.data(), out_.size());
  }

  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> out) override {
    using rk::platform::IoError;
    using rk::platform::IoErrorKind;
    if (!ok_) return std::unexpected(IoError(IoErrorKind::OutOfMemory, "cannot set up AES"));
    for (;;) {
      if (begin_ < end_) {
        const std::size_t n = std::min(out.size(), end_ - begin_);
        std::memcpy(out.data(), out_.data() + begin_, n);
        begin_ += n;
        return n;
      }
      if (eof_) return 0;
      // Fewer than 16 bytes are held over, so the span is not empty and a count of 0 means the end
      // of input.
      auto got = input_.read(std::span(in_).subspan(held_));
      if (!got) return std::unexpected(got.error());
      if (*got == 0) {
        eof_ = true;
        if (held_ % 16 != 0) {
          return std::unexpected(
              IoError(IoErrorKind::InvalidData, "encrypted data is not a whole number of blocks"));
        }
      }
      held_ += *got;
      // Rounds down to whole blocks: of 65530 bytes 65520 are decrypted and 10 wait for more. The
      // context carries the CBC chain from one call to the next.
      const std::size_t whole = held_ - held_ % 16;
      int produced = 0;
      if (whole > 0 && EVP_DecryptUpdate(ctx_, out_.data(), &produced, in_.data(),
                                         static_cast<int>(whole)) != 1) {
        return std::unexpected(IoError(IoErrorKind::InvalidData, "AES decryption failed"));
      }
      std::memmove(in_.data(), in_.data() + whole, held_ - whole);
      held_ -= whole;
      begin_ = 0;
      end_ = static_cast<std::size_t>(produced);
    }
  }

 private:
  ByteReader& input_;
  EVP_CIPHER_CTX* ctx_;
  bool ok_ = false;
  std::vector<std::uint8_t> in_;
  std::size_t held_ = 0;
  std::vector<std::uint8_t> out_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

}  // namespace

std::expected<AesKey, SevenZError> derive_sevenz_key(const SecureString& password,
                                                     std::span<const std::uint8_t> salt,
                                                     unsigned power,
                                                     const std::atomic<bool>* cancelled) {
  const Utf16Password pw(password.view());
  AesKey key{};
  // This value means no hashing: the key is the salt followed by the password, cut at the key's
  // size and filled up with zeros.
  if (power == 0x3F) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < salt.size() && n < key.size(); ++i) key[n++] = salt[i];
    for (std::size_t i = 0; i < pw.bytes().size() && n < key.size(); ++i) key[n++] = pw.bytes()[i];
    return key;
  }
  if (power > kMaxSevenZKeyPower) {
    return std::unexpected(SevenZError::unsupported(
        "This 7z archive uses a key derivation that is stronger than supported."));
  }
  // One block of salt, password and counter, hashed 2^power times with the counter rising.
  // Sized once: a buffer given back while growing would keep a copy of the password.
  std::vector<std::uint8_t> block;
  block.reserve(salt.size() + pw.bytes().size() + 8);
  block.assign(salt.begin(), salt.end());
  block.insert(block.end(), pw.bytes().begin(), pw.bytes().end());
  const std::size_t counter_at = block.size();
  block.resize(block.size() + 8, 0);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return std::unexpected(SevenZError::of(SevenZErrorKind::OutOfMemory));
  }
  const std::uint64_t rounds = std::uint64_t{1} << power;
  bool stopped = false;
  // One SHA-256 runs over all the blocks in a row; it is not a hash of hashes. A power of 19 makes
  // 524288 rounds, with the counter written low byte first.
  for (std::uint64_t r = 0; r < rounds && !stopped; ++r) {
    for (int b = 0; b < 8; ++b) block[counter_at + b] = static_cast<std::uint8_t>(r >> (8 * b));
    EVP_DigestUpdate(ctx, block.data(), block.size());
    // The flag is looked at once per interval to keep the loop fast, and may be null. Relaxed
    // order is enough, as no other data is passed along with it.
    stopped = cancelled != nullptr && (r + 1) % kKeyRoundsBetweenCancelChecks == 0 &&
              cancelled->load(std::memory_order_relaxed);
  }
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, key.data(), &length);
  EVP_MD_CTX_free(ctx);
  wipe_bytes(block.data(), block.size());
  // The digest was finished early, so the key is not the one asked for and must not get out.
  if (stopped) {
    wipe_bytes(key.data(), key.size());
    return std::unexpected(SevenZError::of(SevenZErrorKind::Cancelled));
  }
  return key;
}

SevenZKeyCache::~SevenZKeyCache() {
  for (Entry& e : keys_) wipe_bytes(e.key.data(), e.key.size());
}

// Looks for an entry with the same salt and power. The password is not compared, so one cache must
// serve a single password. Callers get a copy of the key and have to wipe it themselves.
std::expected<AesKey, SevenZError> SevenZKeyCache::key(const SecureString& password,
                                                       std::span<const std::uint8_t> salt,
                                                       unsigned power) {
  {
    std::lock_guard lock(mutex_);
    for (const Entry& e : keys_) {
      if (e.power == power && std::equal(e.salt.begin(), e.salt.end(), salt.begin(), salt.end())) {
        return e.key;
      }
    }
  }
  // Derived without the lock: two workers may both derive the first key, which is harmless.
  auto key = derive_sevenz_key(password, salt, power, cancelled_);
  if (!key) return key;
  std::lock_guard lock(mutex_);
  keys_.push_back(Entry{{salt.begin(), salt.end()}, power, *key});
  return key;
}

std::expected<std::unique_ptr<ByteReader>, SevenZError> make_aes_reader(
    ByteReader& input, std::span<const std::uint8_t> props, const SecureString* password,
    SevenZKeyCache& keys) {
  if (props.empty()) return std::unexpected(aes_corrupt("properties are missing"));
  // Byte 0 holds the power in its low six bits, and bits 7 and 6 add one to the sizes of salt and
  // IV, whose rest is in the two halves of byte 1. So 53 07 means power 19, no salt and an IV of 1
  // + 7 = 8 bytes, 10 bytes in total.
  const unsigned power = props[0] & 0x3F;
  std::size_t salt_size = 0, iv_size = 0;
  if (props[0] & 0xC0) {
    if (props.size() < 2) return std::unexpected(aes_corrupt("properties are cut short"));
    salt_size = ((props[0] >> 7) & 1u) + (props[1] >> 4);
    iv_size = ((props[0] >> 6) & 1u) + (props[1] & 0x0Fu);
    if (props.size() != 2 + salt_size + iv_size) {
      return std::unexpected(aes_corrupt("properties have the wrong size"));
    }
  }
  // Comes after the property checks, so damaged properties are reported before a password is asked
  // for.
  if (password == nullptr)
    return std::unexpected(SevenZError::of(SevenZErrorKind::PasswordRequired));
  // With one or two property bytes there is no salt, and the offset is set to the end because
  // subspan must not start beyond it.
  const auto salt = props.subspan(props.size() > 2 ? 2 : props.size(), salt_size);
  // The size is at most 1 + 15 = 16, so it fits; a shorter IV is filled up with zeros.
  std::array<std::uint8_t, 16> iv{};
  for (std::size_t i = 0; i < iv_size; ++i) iv[i] = props[2 + salt_size + i];
  auto key = keys.key(*password, salt, power);
  if (!key) return std::unexpected(key.error());
  auto reader = std::make_unique<AesReader>(input, *key, iv);
  // The reader's cipher context has set up its own key schedule by now, so this copy is no longer
  // needed.
  wipe_bytes(key->data(), key->size());
  return reader;
}

}  // namespace rk::archive
