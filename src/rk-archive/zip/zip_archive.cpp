#include "rk-archive/zip/zip_archive.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_pkware_reader.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/secure_string.h"
#include "rk-source/unicode_text.h"

namespace rk::archive {

namespace {

IoErrorKind kind_of_zip_code(int code) {
  switch (code) {
    case ZIP_ER_MEMORY:
      return IoErrorKind::OutOfMemory;
    case ZIP_ER_NOENT:
      return IoErrorKind::NotFound;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return IoErrorKind::Unsupported;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return IoErrorKind::PermissionDenied;
    case ZIP_ER_INVAL:
      return IoErrorKind::InvalidInput;
    case ZIP_ER_EOF:
      return IoErrorKind::UnexpectedEof;
    default:
      return IoErrorKind::InvalidData;
  }
}

// libzip's error as our failure: system errors keep the system's code and text.
ZipFailure failure_of(zip_error_t* error, const char* call) {
  const int code = zip_error_code_zip(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return {IoError::from_errno(zip_error_code_system(error), call), code};
  }
  return {IoError(kind_of_zip_code(code), zip_error_strerror(error)), code};
}

}  // namespace

ZipFailure zip_failure(int zip_code, int system_code) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, zip_code, system_code);
  ZipFailure failure = failure_of(&error, "read");
  zip_error_fini(&error);
  return failure;
}

bool ZipFailure::is_password_problem(bool encrypted) const {
  return zip_code == ZIP_ER_NOPASSWD || zip_code == ZIP_ER_WRONGPASSWD ||
         (encrypted && zip_code == ZIP_ER_CRC);
}

std::expected<std::unique_ptr<ZipArchive>, ZipFailure> ZipArchive::open(
    const std::filesystem::path& path, std::shared_ptr<const ZipCentralRecords> records) {
  // The file system's own answer first: libzip reports a missing file without its cause.
  auto file = rk::platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(ZipFailure{file.error(), ZIP_ER_OPEN});
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (source == nullptr) {
    ZipFailure failure = failure_of(&error, "open");
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    ZipFailure failure = failure_of(&error, "open");
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  return std::unique_ptr<ZipArchive>(new ZipArchive(archive, std::move(*file), std::move(records)));
}

ZipArchive::~ZipArchive() { zip_discard(archive_); }

std::uint64_t ZipArchive::member_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::expected<ZipMemberInfo, ZipFailure> ZipArchive::member_info(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  }
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_STRICT);
  if (name == nullptr) return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  ZipMemberInfo info;
  info.name = lossy_utf8(name);
  info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  info.is_folder = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
  const bool aes = info.encrypted && (st.encryption_method == ZIP_EM_AES_128 ||
                                      st.encryption_method == ZIP_EM_AES_192 ||
                                      st.encryption_method == ZIP_EM_AES_256);
  info.aes_without_crc = aes && (st.valid & ZIP_STAT_CRC) && st.crc == 0;
  return info;
}

std::expected<std::unique_ptr<ZipMember>, ZipFailure> ZipArchive::open_member(
    std::uint64_t index, const SecureString* password) {
  // Methods libzip cannot decrypt are refused here: libzip's own refusal leaks the member's
  // source.
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
      st.encryption_method != ZIP_EM_TRAD_PKWARE && st.encryption_method != ZIP_EM_AES_128 &&
      st.encryption_method != ZIP_EM_AES_192 && st.encryption_method != ZIP_EM_AES_256) {
    return std::unexpected(zip_failure(ZIP_ER_ENCRNOTSUPP));
  }
  // ZipCrypto over the methods we decompress ourselves. Under other methods (bzip2, LZMA ...)
  // libzip decrypts, and keeps its unwiped copy of the password: its decompressors cannot be put
  // over our decryption.
  const bool pkware = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                      st.encryption_method == ZIP_EM_TRAD_PKWARE &&
                      (st.valid & ZIP_STAT_COMP_METHOD) &&
                      (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
  if (pkware) return open_pkware(index, st, password);
  zip_file_t* file = zip_fopen_index_encrypted(archive_, index, 0,
                                               password != nullptr ? password->c_str() : nullptr);
  if (file == nullptr) return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  return std::unique_ptr<ZipMember>(new ZipMember(file));
}

std::expected<void, ZipFailure> ZipArchive::verify_aes_authentication(
    std::uint64_t index, const SecureString& password) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  }
  std::size_t key_length = 0;
  switch (st.encryption_method) {
    case ZIP_EM_AES_128:
      key_length = 16;
      break;
    case ZIP_EM_AES_192:
      key_length = 24;
      break;
    case ZIP_EM_AES_256:
      key_length = 32;
      break;
    default:
      return {};
  }
  const std::size_t salt_length = key_length / 2;  // 8, 12 or 16 bytes
  constexpr std::size_t kVerifier = 2, kMac = 10;
  if (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size < salt_length + kVerifier + kMac) {
    return std::unexpected(zip_failure(ZIP_ER_INCONS));
  }
  auto raw = open_raw(index);
  if (!raw) return std::unexpected(raw.error());
  auto read_exact = [&](std::uint8_t* out, std::size_t n) -> std::expected<void, ZipFailure> {
    std::size_t done = 0;
    while (done < n) {
      auto got = (*raw)->read(std::span(out + done, n - done));
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(zip_failure(ZIP_ER_EOF));
      done += *got;
    }
    return {};
  };
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, kVerifier> verifier{};
  if (auto r = read_exact(salt.data(), salt_length); !r) return r;
  if (auto r = read_exact(verifier.data(), kVerifier); !r) return r;
  // Keys: the AES key, the authentication key, then the password verifier.
  std::array<std::uint8_t, 2 * 32 + 2> keys{};
  const std::size_t derived = 2 * key_length + 2;
  const bool ok = PKCS5_PBKDF2_HMAC_SHA1(password.c_str(), static_cast<int>(password.size()),
                                         salt.data(), static_cast<int>(salt_length), 1000,
                                         static_cast<int>(derived), keys.data()) == 1;
  EVP_MAC* hmac = ok ? EVP_MAC_fetch(nullptr, "HMAC", nullptr) : nullptr;
  EVP_MAC_CTX* mac = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
  struct Release {
    std::array<std::uint8_t, 66>& keys;
    EVP_MAC* hmac;
    EVP_MAC_CTX* mac;
    ~Release() {
      wipe_bytes(keys.data(), keys.size());
      EVP_MAC_CTX_free(mac);  // cleanses the key it holds
      EVP_MAC_free(hmac);
    }
  } release{keys, hmac, mac};
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (mac == nullptr || EVP_MAC_init(mac, keys.data() + key_length, key_length, params) != 1) {
    return std::unexpected(zip_failure(ZIP_ER_MEMORY));
  }
  std::uint64_t left = st.comp_size - salt_length - kVerifier - kMac;
  std::vector<std::uint8_t> chunk(65'536);
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    if (auto r = read_exact(chunk.data(), want); !r) return r;
    EVP_MAC_update(mac, chunk.data(), want);
    left -= want;
  }
  std::array<std::uint8_t, kMac> stored{};
  if (auto r = read_exact(stored.data(), kMac); !r) return r;
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> computed{};
  std::size_t computed_length = 0;
  EVP_MAC_final(mac, computed.data(), &computed_length, computed.size());
  if (computed_length < kMac || std::memcmp(computed.data(), stored.data(), kMac) != 0) {
    return std::unexpected(zip_failure(ZIP_ER_CRC));
  }
  return {};
}

std::expected<std::unique_ptr<ZipMember>, ZipFailure> ZipArchive::open_raw(std::uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_ENCRYPTED);
  if (file == nullptr) return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  return std::unique_ptr<ZipMember>(new ZipMember(file));
}

std::expected<std::unique_ptr<ZipMember>, ZipFailure> ZipArchive::open_pkware(
    std::uint64_t index, const zip_stat_t& st, const SecureString* password) {
  if (password == nullptr) return std::unexpected(zip_failure(ZIP_ER_NOPASSWD));
  constexpr auto kNeeded = ZIP_STAT_COMP_SIZE | ZIP_STAT_SIZE | ZIP_STAT_CRC;
  if (!records_ || index >= records_->size() || (st.valid & kNeeded) != kNeeded) {
    return std::unexpected(zip_failure(ZIP_ER_INCONS));
  }
  const ZipCentralRecord& record = (*records_)[index];
  const PkwareMember member{.local_header_offset = record.local_header_offset,
                            .compressed_size = st.comp_size,
                            .size = st.size,
                            .crc = st.crc,
                            .flags = record.flags,
                            .dos_time = record.dos_time,
                            .deflated = st.comp_method == ZIP_CM_DEFLATE};
  auto reader = PkwareMemberReader::open(file_, member, *password);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return std::unique_ptr<ZipMember>(new ZipMember(std::move(*reader)));
}

ZipMember::ZipMember(zip_file* file) : file_(file) {}

ZipMember::ZipMember(std::unique_ptr<PkwareMemberReader> pkware) : pkware_(std::move(pkware)) {}

ZipMember::~ZipMember() {
  if (file_ != nullptr) zip_fclose(file_);
}

std::expected<std::size_t, ZipFailure> ZipMember::read(std::span<std::uint8_t> out) {
  if (pkware_) return pkware_->read(out);
  const zip_int64_t n = zip_fread(file_, out.data(), out.size());
  if (n < 0) {
    zip_error_t* error = zip_file_get_error(file_);
    if (error == nullptr) return std::unexpected(zip_failure(ZIP_ER_INTERNAL));
    return std::unexpected(failure_of(error, "read"));
  }
  return static_cast<std::size_t>(n);
}

}  // namespace rk::archive
