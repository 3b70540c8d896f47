/*
 * Turns plain member descriptions into the bytes of an archive, so that a test can vary one header
 * field at a time. build_rar5 and build_rar4 write the signature, a main block, one block per
 * member and an end block, and compute each block's checksum from its own header bytes. The RAR 5
 * path derives keys and encrypts as it goes, and it accepts the output of Rar5StreamWriter::finish
 * as a member's packed data. The caller still supplies the unpacked bytes there, because the size
 * and checksum come from them. Member descriptions are not validated, so overrides can make a
 * header disagree with its data.
 */
#pragma once
// Test support: small RAR 4 and RAR 5 archives built by hand, for the cases no fixture holds.
// RAR 5 members can be stored, or carry a compressed stream from Rar5StreamWriter; encryption
// (data and headers) follows the published format with OpenSSL's own PBKDF2 and AES, so the
// reader's key derivation is checked against an independent implementation.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arcflux/crc32.h"
#include "arcflux/rar_test_encoder.h"
#include "rk-archive/source_terms.h"

namespace rk::archive::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Writes seven bits per byte, lowest group first, with the high bit set while more follow: 300
// becomes AC 02. The loop tests at its end so that zero still yields one byte.
inline void put_vint(Bytes& out, std::uint64_t value) {
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(byte);
  } while (value);
}

// Lowest byte first, cut to the given width: 0x81A4 in four bytes is A4 81 00 00. Higher bits of a
// value too wide for the field are dropped silently.
inline void put_le(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The span must not point into out itself, because the insert may reallocate the vector it would
// be reading from.
inline void append(Bytes& out, std::span<const std::uint8_t> more) {
  out.insert(out.end(), more.begin(), more.end());
}

// PBKDF2-HMAC-SHA256 with OpenSSL's own implementation.
inline std::array<std::uint8_t, 32> openssl_pbkdf2(std::string_view password,
                                                   const std::array<std::uint8_t, 16>& salt,
                                                   int iterations) {
  std::array<std::uint8_t, 32> out{};
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(),
                    static_cast<int>(out.size()), out.data());
  return out;
}

// key encrypts headers and member data, hash_key keys the HMAC that replaces a plain checksum, and
// check is the short value stored so that a reader can test a password early.
struct TestKeys {
  std::array<std::uint8_t, 32> key, hash_key;
  std::array<std::uint8_t, 8> check;
};

// The three RAR 5 values are PBKDF2 at 2^count, 2^count + 16 and 2^count + 32 iterations.
inline TestKeys test_keys(std::string_view password, const std::array<std::uint8_t, 16>& salt,
                          int count) {
  // The count is an exponent: 4 gives 16 iterations for key, 32 for hash_key and 48 for the check
  // source.
  const int n = 1 << count;
  TestKeys keys{openssl_pbkdf2(password, salt, n), openssl_pbkdf2(password, salt, n + 16), {}};
  const auto source = openssl_pbkdf2(password, salt, n + 32);
  // Folds 32 bytes into 8 by XOR of every eighth byte, so check[0] combines source bytes 0, 8, 16
  // and 24.
  for (int i = 0; i < 8; ++i)
    keys.check[i] = source[i] ^ source[i + 8] ^ source[i + 16] ^ source[i + 24];
  return keys;
}

// Zero-fills the input to whole 16-byte blocks, so 20 bytes come back as 32 and empty input stays
// empty. The true length is lost here and must be recorded elsewhere, as the file header's
// unpacked size does.
inline Bytes aes_cbc_encrypt(const std::array<std::uint8_t, 32>& key,
                             const std::array<std::uint8_t, 16>& iv, Bytes plain) {
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  Bytes out(plain.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  // The input is already whole blocks, so EncryptUpdate writes all the output and no final call is
  // needed; out has no room for an extra padding block.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

inline std::array<std::uint8_t, 32> openssl_hmac(const std::array<std::uint8_t, 32>& key,
                                                 std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 32> out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
       out.data(), &length);
  return out;
}

struct TestEncryption {
  std::string password = "password";
  std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::array<std::uint8_t, 16> iv{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  // Power of two for the iteration count, not the count itself; a small value keeps key derivation
  // quick.
  int count = 4;
  bool check = true;
  bool mac = false;
};

// Shared by the archive encryption header and a member's encryption record. The archive header
// passes with_iv as false because each encrypted header is preceded by its own IV.
inline void put_encryption_fields(Bytes& out, const TestEncryption& e, bool with_iv) {
  put_vint(out, 0);  // version
  put_vint(out, (e.check ? 1 : 0) | (e.mac ? 2 : 0));
  out.push_back(static_cast<std::uint8_t>(e.count));
  append(out, e.salt);
  if (with_iv) append(out, e.iv);
  if (e.check) {
    const TestKeys keys = test_keys(e.password, e.salt, e.count);
    append(out, keys.check);
    // The check value carries its own checksum, the first four bytes of its SHA-256, so a reader
    // can tell a damaged check value from a wrong password.
    std::array<std::uint8_t, 32> digest{};
    SHA256(keys.check.data(), keys.check.size(), digest.data());
    out.insert(out.end(), digest.begin(), digest.begin() + 4);
  }
}

// data is needed even when packed is given, since the declared size and CRC are computed from it.
// The two overrides change only what the header says, never the bytes that follow it.
struct Rar5TestMember {
  std::string name{};
  Bytes data{};                   // the unpacked bytes
  std::optional<Bytes> packed{};  // a compressed stream (method 3) in place of storing data
  unsigned dictionary_bits = 0;
  bool solid = false;
  bool directory = false;
  bool with_crc = true;
  std::optional<std::uint32_t> crc_override{};
  std::optional<std::uint64_t> size_override{};
  std::optional<TestEncryption> encryption{};
};

// A RAR 5 archive; with header_encryption every header after the archive encryption header is
// encrypted.
inline Bytes build_rar5(const std::vector<Rar5TestMember>& members,
                        const std::optional<TestEncryption>& header_encryption = std::nullopt) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  std::optional<TestKeys> header_keys;
  int header_number = 0;
  // Frames one header: CRC, size, header, then data. The CRC covers the size field and the header
  // but not the data, and the size counts only the header bytes after the size field. A header
  // must therefore be complete before it is passed in.
  const auto block = [&](const Bytes& header, const Bytes& data) {
    Bytes size_field;
    put_vint(size_field, header.size());
    Bytes crc_input = size_field;
    append(crc_input, header);
    Bytes framed;
    put_le(framed, arcflux::crc32(crc_input), 4);
    append(framed, crc_input);
    // The IV goes out in clear before the encrypted header, and the counter makes it differ from
    // header to header: the first is filled with 0x41, the next with 0x42. The data area stays
    // outside this encryption and is appended as given.
    if (header_keys) {
      std::array<std::uint8_t, 16> iv{};
      iv.fill(static_cast<std::uint8_t>(0x40 + ++header_number));
      append(out, iv);
      append(out, aes_cbc_encrypt(header_keys->key, iv, framed));
    } else {
      append(out, framed);
    }
    append(out, data);
  };
  Bytes main;
  put_vint(main, 1);  // main archive header
  put_vint(main, 0);
  put_vint(main, 0);  // archive flags
  block(main, {});
  if (header_encryption) {
    Bytes crypt;
    put_vint(crypt, 4);
    put_vint(crypt, 0);
    put_encryption_fields(crypt, *header_encryption, false);
    block(crypt, {});
    // Set only after the encryption header is written. Set earlier, block would encrypt the very
    // salt and count a reader needs to derive the key.
    header_keys =
        test_keys(header_encryption->password, header_encryption->salt, header_encryption->count);
  }
  for (const Rar5TestMember& m : members) {
    Bytes data = m.packed ? *m.packed : m.data;
    // An override is taken before the MAC step, so on a member with mac it is the overriding value
    // that gets keyed.
    std::uint32_t crc = m.crc_override.value_or(arcflux::crc32(m.data));
    Bytes extra;
    if (m.encryption) {
      const TestKeys keys =
          test_keys(m.encryption->password, m.encryption->salt, m.encryption->count);
      if (m.encryption->mac) {
        const std::uint8_t raw[4] = {
            static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
            static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
        // The MAC is taken over the CRC's four little-endian bytes, then folded to 32 bits: digest
        // byte 5 lands in bits 8 to 15, together with bytes 1, 9, 13 and so on.
        const auto digest = openssl_hmac(keys.hash_key, raw);
        crc = 0;
        for (int i = 0; i < 32; ++i) crc ^= std::uint32_t{digest[i]} << ((i & 3) * 8);
      }
      // Must precede the header, whose packed size is that of the padded ciphertext. A stored
      // member of 20 bytes then declares 32 packed and 20 unpacked.
      data = aes_cbc_encrypt(keys.key, m.encryption->iv, data);
      Bytes record;
      put_vint(record, 1);
      put_encryption_fields(record, *m.encryption, true);
      // Each extra record is prefixed with its size, which counts the type and fields but not the
      // size field itself.
      put_vint(extra, record.size());
      append(extra, record);
    }
    Bytes header;
    put_vint(header, 2);
    // Bit 1 announces the extra area and bit 2 the data area. The data bit is set even for empty
    // members and directories, so the data size field is always present, while the extra size
    // appears only with its bit.
    put_vint(header, (extra.empty() ? 0 : 1) | 2);
    if (!extra.empty()) put_vint(header, extra.size());
    put_vint(header, data.size());
    put_vint(header, (m.directory ? 1 : 0) | (m.with_crc ? 4 : 0));
    put_vint(header, m.size_override.value_or(m.data.size()));
    put_vint(header, 0x20);  // attributes
    // The field exists only when flag 4 was written above; the two must change together or every
    // later field shifts by four bytes.
    if (m.with_crc) put_le(header, crc, 4);
    const std::uint64_t method = m.packed ? 3 : 0;
    // Bit 6 is solid, the method starts at bit 7 and the dictionary size at bit 10. A packed
    // member with dictionary_bits 1 gives 0x180 + 0x400 = 0x580, or 0x5C0 when solid.
    put_vint(header,
             (method << 7) | (m.solid ? 0x40 : 0) | (std::uint64_t{m.dictionary_bits} << 10));
    put_vint(header, 1);  // host: Unix
    put_vint(header, m.name.size());
    append(header, bytes_of(m.name));
    append(header, extra);
    block(header, data);
  }
  Bytes end;
  put_vint(end, 5);
  put_vint(end, 0);
  put_vint(end, 0);
  block(end, {});
  return out;
}

// One block of a RAR 5 compressed stream with fixed tables (every main symbol 9 bits, distance
// slots 6 bits, low distance bits 4, length slots 6): literals and matches.
class Rar5StreamWriter {
 public:
  // Writes the tables at once, so they precede any symbol. Twenty 4-bit lengths define the level
  // code, which then spells out 306 + 64 + 16 + 44 = 430 code lengths. The last 44 describe the
  // length slots, which must be declared although no method here emits one.
  Rar5StreamWriter() : main_(uniform(306, 9)), dist_(uniform(64, 6)), low_(uniform(16, 4)) {
    for (int i = 0; i < 20; ++i) w_.put(5, 4);
    arcflux::testing::CanonicalCode level(uniform(20, 5));
    for (const auto& [n, length] : {std::pair{306, 9}, {64, 6}, {16, 4}, {44, 6}})
      for (int i = 0; i < n; ++i) level.put(w_, length);
  }
  void literals(std::string_view text) {
    for (char c : text) main_.put(w_, static_cast<std::uint8_t>(c));
  }
  // A match of 2..9 bytes, or of exactly 4097 bytes (the longest of the top length slot).
  void match(std::uint32_t length, std::uint64_t distance) {
    // The decoder adds one to the length for each of these distance limits passed, so it is taken
    // off first: length 9 at distance 0x3000 is written as 7. What remains must be 2 to 9, or
    // 4097.
    if (distance > 0x100) --length;
    if (distance > 0x2000) --length;
    if (distance > 0x40000) --length;
    if (length == 4097) {
      // Slot 43 starts at 2 + 7 * 512 = 3586 and takes nine extra bits; all ones adds 511 and
      // reaches 4097.
      main_.put(w_, 262 + 43);
      w_.put(511, 9);
    } else {
      main_.put(w_, 262 + (length - 2));
    }
    if (distance <= 4) {
      dist_.put(w_, static_cast<unsigned>(distance - 1));
      return;
    }
    // Finds the slot whose range holds the distance. Distance 100 falls in slot 13, which has five
    // extra bits and covers 97 to 128, leaving extra 3. Slot 63 ends at 2^32, the largest distance
    // that can be written.
    for (unsigned d = 4; d < 64; ++d) {
      const unsigned bits = d / 2 - 1;
      const std::uint64_t base = (std::uint64_t{2 + (d & 1)} << bits) + 1;
      if (distance < base || distance >= base + (std::uint64_t{1} << bits)) continue;
      dist_.put(w_, d);
      const std::uint64_t extra = distance - base;
      if (bits <= 3) {
        w_.put(static_cast<std::uint32_t>(extra), bits);
      } else {
        // From four extra bits up, the lowest four go through their own code and only the rest are
        // raw. With exactly four, the raw part is zero bits wide.
        w_.put(static_cast<std::uint32_t>(extra >> 4), bits - 4);
        low_.put(w_, static_cast<unsigned>(extra & 15));
      }
      return;
    }
  }
  // A filter over output [start, start + length) of the block's stream, by kind (3 is ARM).
  void filter(std::uint32_t start, std::uint32_t length, unsigned kind) {
    main_.put(w_, 256);
    for (std::uint32_t value : {start, length}) {
      // Each value takes as few bytes as it needs, with the byte count less one in two bits before
      // it: 0x1234 is written as 1, then 34 and 12.
      const unsigned bytes = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
      w_.put(bytes - 1, 2);
      for (unsigned i = 0; i < bytes; ++i) w_.put((value >> (8 * i)) & 0xFF, 8);
    }
    w_.put(kind, 3);
  }
  std::size_t body_bytes() const { return w_.bytes().size(); }
  // The block; last marks the member's final block.
  Bytes finish(bool last = true) const {
    // Leaves the writer unchanged, so it can be called again with a different last flag.
    const Bytes& body = w_.bytes();
    unsigned valid = static_cast<unsigned>(w_.bit_count() % 8);
    if (valid == 0) valid = 8;
    Bytes size;
    for (std::size_t n = body.size(); n > 0 || size.empty(); n >>= 8)
      size.push_back(static_cast<std::uint8_t>(n));
    // Low three bits hold the used bits of the final byte less one, the next two the number of
    // size bytes less one; 0x80 says that tables are present. A last block of 300 full bytes has
    // size 2C 01, flags 0xCF and check 0xB8.
    const auto flags = static_cast<std::uint8_t>((valid - 1) | ((size.size() - 1) << 3) |
                                                 (last ? 0x40 : 0) | 0x80);
    std::uint8_t check = 0x5A ^ flags;
    for (auto b : size) check ^= b;
    Bytes block = {flags, check};
    append(block, size);
    append(block, body);
    return block;
  }

 private:
  static std::vector<std::uint8_t> uniform(std::size_t n, std::uint8_t length) {
    return arcflux::testing::uniform(n, length);
  }
  arcflux::testing::BitWriter w_;
  arcflux::testing::CanonicalCode main_, dist_, low_;
};

// With packed, the caller must supply unpacked_size and crc, since data is then ignored. Setting
// encrypted only raises the header flag; the bytes are written as given.
struct Rar4TestMember {
  Bytes name_field{};  // the name field as stored
  bool unicode_flag = false;
  Bytes data{};  // stored (method 0x30) unless packed is given
  std::optional<Bytes> packed{};
  std::uint64_t unpacked_size = 0;  // with packed
  std::uint32_t crc = 0;            // with packed
  std::uint8_t method = 0x30;
  bool solid = false;
  bool encrypted = false;
};

// The size field counts the seven fixed bytes plus the fields, not any data appended later. The
// checksum is the low half of a CRC-32 over everything after its own two bytes, so it is filled in
// last.
inline Bytes rar4_block(std::uint8_t type, std::uint16_t flags, const Bytes& fields) {
  Bytes header = {0, 0, type};
  put_le(header, flags, 2);
  put_le(header, 7 + fields.size(), 2);
  append(header, fields);
  const std::uint32_t crc = arcflux::crc32(std::span(header).subspan(2));
  header[0] = static_cast<std::uint8_t>(crc);
  header[1] = static_cast<std::uint8_t>(crc >> 8);
  return header;
}

inline Bytes rar4_file_block(const Rar4TestMember& m) {
  const Bytes& data = m.packed ? *m.packed : m.data;
  const std::uint64_t size = m.packed ? m.unpacked_size : m.data.size();
  const std::uint32_t crc = m.packed ? m.crc : arcflux::crc32(m.data);
  Bytes fields;
  put_le(fields, data.size(), 4);
  put_le(fields, size, 4);
  fields.push_back(3);  // host: Unix
  put_le(fields, crc, 4);
  put_le(fields, 0, 4);  // time
  fields.push_back(29);
  fields.push_back(m.packed ? m.method : 0x30);
  put_le(fields, m.name_field.size(), 2);
  put_le(fields, 0x81A4, 4);
  append(fields, m.name_field);
  // 0x8000 marks a block followed by data, whose length is the first field; a reader needs it to
  // step to the next block.
  const std::uint16_t flags =
      0x8000 | (m.unicode_flag ? 0x0200 : 0) | (m.solid ? 0x0010 : 0) | (m.encrypted ? 0x0004 : 0);
  Bytes block = rar4_block(0x74, flags, fields);
  append(block, data);
  return block;
}

inline Bytes build_rar4(const std::vector<Rar4TestMember>& members) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  append(out, rar4_block(0x73, 0, Bytes(6, 0)));
  for (const auto& m : members) append(out, rar4_file_block(m));
  append(out, rar4_block(0x7B, 0, {}));
  return out;
}

// A UTF-16 name in the RAR 4 encoded form, every unit written whole: the plain name, a zero
// byte, the high byte 0, then a flag byte of four "whole unit" codes before every four units.
inline Bytes rar4_unicode_field(std::string_view plain, std::u16string_view name) {
  Bytes field = bytes_of(plain);
  field.push_back(0);
  field.push_back(0);
  for (std::size_t i = 0; i < name.size(); ++i) {
    // 0xAA is the two-bit code 10 four times. A name of five units gets a second flag byte before
    // the fifth, whose last three codes go unused.
    if (i % 4 == 0) field.push_back(0xAA);
    put_le(field, name[i], 2);
  }
  return field;
}

// The stream closes before the caller gets the path back, so the result can be opened straight
// away. An existing file is replaced.
inline std::filesystem::path write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace rk::archive::testing
