/*
 * Opens a zip archive through libzip and hands out its members as byte streams. libzip pulls the
 * archive's bytes through a callback source that reads our own file handle and masks chosen flag
 * bits on the way. Each member is then routed by its encryption and compression method: to libzip
 * entirely, to a decoder fed with libzip's decrypted but still compressed bytes, or to the
 * ZipCrypto reader, which works from the file and the directory records. Failures from libzip are
 * turned into a ZipFailure that carries both an IoError and the libzip code, and later decisions
 * such as spotting a password problem rest on that code.
 */
#include "rk-archive/zip/zip_archive.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-archive/zip/zip_decoded_member.h"
#include "rk-archive/zip/zip_method_decoder.h"
#include "rk-archive/zip/zip_pkware_reader.h"
#include "rk-platform/read_only_file.h"
#include "rk-source/secure_string.h"

namespace rk::archive {

namespace {

// Codes not listed, such as ZIP_ER_CRC, ZIP_ER_ZLIB and ZIP_ER_INCONS, fall to InvalidData. Code
// that must tell them apart uses the libzip code kept beside the IoError.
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
  // The libzip code is kept in both branches, because is_password_problem decides by it and not by
  // the IoError's kind.
  const int code = zip_error_code_zip(error);
  // A system-type error with system code 0 has no errno to report, so it takes the general mapping
  // below.
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return {IoError::from_errno(zip_error_code_system(error), call), code};
  }
  return {IoError(kind_of_zip_code(code), zip_error_strerror(error)), code};
}

// libzip reads the archive through this source: our own file handle, with the UTF-8 flag bit
// (0x08 of a flag's high byte) cleared at the offsets the directory walk lists.
struct ArchiveSource {
  // Only references to the file and the flag list are kept, so both must outlive the libzip
  // source. Copying is disabled because the destructor releases what the zip_error_t holds.
  ArchiveSource(const rk::platform::ReadOnlyFile& file, std::uint64_t size,
                const std::vector<std::uint64_t>& hidden_utf8_flags)
      : file(file), size(size), hidden_utf8_flags(hidden_utf8_flags) {
    zip_error_init(&error);
  }
  ~ArchiveSource() { zip_error_fini(&error); }
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  const rk::platform::ReadOnlyFile& file;
  std::uint64_t size;
  const std::vector<std::uint64_t>& hidden_utf8_flags;
  std::uint64_t position = 0;
  zip_error_t error;
};

// Reads at the current position and advances by the bytes actually got, so a short read is fine
// and a read at the end returns 0. On failure the position stays where it was.
zip_int64_t read_archive_source(ArchiveSource& s, std::span<std::uint8_t> out) {
  auto got = s.file.read_at(s.position, out);
  if (!got) {
    // ZIP_ER_READ is a system-type error in libzip, so it needs an errno; EIO stands in when the
    // platform error has none. That lets failure_of take its system branch.
    zip_error_set(&s.error, ZIP_ER_READ, got.error().os_code().value_or(EIO));
    return -1;
  }
  const std::uint64_t end = s.position + *got;
  const auto& hidden = s.hidden_utf8_flags;
  // The offsets must be in ascending order for the binary search. For example, with position 100
  // and 50 bytes read, a listed offset 120 clears the bit in out[20], while offset 150 is left for
  // the next read.
  for (auto at = std::lower_bound(hidden.begin(), hidden.end(), s.position);
       at != hidden.end() && *at < end; ++at) {
    out[static_cast<std::size_t>(*at - s.position)] &= static_cast<std::uint8_t>(~0x08);
  }
  s.position = end;
  return static_cast<zip_int64_t>(*got);
}

// The callback libzip drives. A negative return means failure, with the details left in the
// state's own error for a later ZIP_SOURCE_ERROR.
zip_int64_t archive_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  ArchiveSource& s = *static_cast<ArchiveSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read_archive_source(
          s, std::span(static_cast<std::uint8_t*>(data), static_cast<std::size_t>(length)));
    // Nothing to close: the file handle belongs to the ZipArchive, and libzip may open this source
    // again, which starts at position 0.
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    // The state came from make_unique and was released to libzip, so this delete is where its
    // ownership ends. Nothing may touch the state afterwards.
    case ZIP_SOURCE_FREE:
      delete &s;
      return 0;
    // libzip's helper resolves the offset against the current position or the size and rejects a
    // target outside the archive, setting the error itself.
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(s.position, s.size, data, length, &s.error);
      if (to < 0) return -1;
      s.position = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.position);
    // The list must name the commands handled above and end with -1, which stops the variadic
    // scan. No write command is offered, in keeping with the read-only open.
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// Builds a failure from bare codes by way of a temporary zip_error_t. The failure is made before
// zip_error_fini, which frees the text that zip_error_strerror returns.
ZipFailure zip_failure(int zip_code, int system_code) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, zip_code, system_code);
  ZipFailure failure = failure_of(&error, "read");
  zip_error_fini(&error);
  return failure;
}

ZipFailure zip_error_failure(zip_error_t* error) { return failure_of(error, "read"); }

// The check made when an encrypted member is opened is short; WinZip AES's is two bytes, so about
// 1 wrong password in 65,536 passes it. Such a password shows up only later as a bad CRC or
// undecodable data, so these codes count as password problems for encrypted members, though real
// damage gives the same answer.
bool ZipFailure::is_password_problem(bool encrypted) const {
  if (zip_code == ZIP_ER_NOPASSWD || zip_code == ZIP_ER_WRONGPASSWD) return true;
  return encrypted &&
         (zip_code == ZIP_ER_CRC || zip_code == ZIP_ER_ZLIB || zip_code == ZIP_ER_COMPRESSED_DATA);
}

std::expected<std::unique_ptr<ZipArchive>, ZipFailure> ZipArchive::open(
    const std::filesystem::path& path, std::shared_ptr<const ZipCentralDirectory> directory) {
  auto file = rk::platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(ZipFailure{file.error(), ZIP_ER_OPEN});
  auto size = file->size();
  if (!size) return std::unexpected(ZipFailure{size.error(), ZIP_ER_READ});
  // An empty directory replaces a null one, so later code needs no null check. No flag is then
  // masked, and open_pkware answers ZIP_ER_INCONS because it finds no record.
  if (!directory) directory = std::make_shared<const ZipCentralDirectory>();
  std::unique_ptr<ZipArchive> view(new ZipArchive(std::move(*file), std::move(directory)));
  zip_error_t error;
  zip_error_init(&error);
  // The state refers to the view's own file_ and directory_, not to the locals just moved from, so
  // the view must exist first.
  auto state =
      std::make_unique<ArchiveSource>(view->file_, *size, view->directory_->hidden_utf8_flags);
  zip_source_t* source = zip_source_function_create(archive_source, state.get(), &error);
  if (source == nullptr) {
    ZipFailure failure = failure_of(&error, "open");
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  state.release();  // the source's now: it deletes the state when it is freed
  view->archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (view->archive_ == nullptr) {
    // On failure zip_open_from_source leaves the source with the caller. Freeing it sends
    // ZIP_SOURCE_FREE, which deletes the state while the view it refers to is still alive.
    zip_source_free(source);
    ZipFailure failure = failure_of(&error, "open");
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  return view;
}

ZipArchive::~ZipArchive() {
  // Discarding writes nothing back and frees the source, and with it the ArchiveSource. It runs in
  // the destructor body, before file_ and directory_, which that state refers to, are destroyed.
  if (archive_ != nullptr) zip_discard(archive_);
}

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
  ZipMemberInfo info;
  // libzip marks the fields it filled in st.valid; an unknown size is reported as 0.
  info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  const bool aes = info.encrypted && (st.encryption_method == ZIP_EM_AES_128 ||
                                      st.encryption_method == ZIP_EM_AES_192 ||
                                      st.encryption_method == ZIP_EM_AES_256);
  // A CRC of 0 is how AE-2 members look, but an AES member whose data really has CRC 0, such as an
  // empty one, is flagged too.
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
  // ZipCrypto, whatever the method, is ours: libzip would keep an unwiped copy of the password.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_TRAD_PKWARE) {
    return open_pkware(index, st, password);
  }
  // libzip refuses an empty AES password as an invalid argument, which would read as damage:
  // no AES key comes from it here, so it is a wrong password like any other.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
      password != nullptr && password->empty()) {
    return std::unexpected(zip_failure(ZIP_ER_WRONGPASSWD));
  }
  // The 0 asks about decompression, not compression. A method libzip lacks goes to our decoder if
  // that knows it, and is otherwise refused by name of the method before anything is opened.
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
    if (!zip_method_decoded_here(st.comp_method)) {
      return std::unexpected(zip_unsupported_method(st.comp_method));
    }
    return open_decoded(index, st, password);
  }
  zip_file_t* file = zip_fopen_index_encrypted(archive_, index, 0,
                                               password != nullptr ? password->c_str() : nullptr);
  if (file == nullptr) return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  return std::unique_ptr<ZipMember>(new ZipMember(file));
}

// Recomputes the HMAC-SHA1 over the member's ciphertext and compares it with the stored code,
// which costs one full pass over the compressed data. Members that are not AES return success
// without any check.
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
  // The raw data is salt, verifier, ciphertext, then code. For AES-256 that is 16 + 2 + n + 10
  // bytes, so a compressed size below 28 cannot be valid, and exactly 28 means empty ciphertext.
  // The check also keeps the later subtraction from wrapping.
  const std::size_t salt_length = key_length / 2;  // 8, 12 or 16 bytes
  constexpr std::size_t kVerifier = 2, kMac = 10;
  if (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size < salt_length + kVerifier + kMac) {
    return std::unexpected(zip_failure(ZIP_ER_INCONS));
  }
  auto raw = open_raw(index);
  if (!raw) return std::unexpected(raw.error());
  // Loops because one read may return less than asked. A read of 0 before n bytes means the member
  // ended early.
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
  // The two verifier bytes must be consumed here so that the next read starts at the ciphertext,
  // the only part the HMAC covers.
  if (auto r = read_exact(verifier.data(), kVerifier); !r) return r;
  // Keys: the AES key, the authentication key, then the password verifier.
  std::array<std::uint8_t, 2 * 32 + 2> keys{};
  // For AES-256 this is 66 bytes, the full buffer: AES key at 0 to 31, authentication key at 32 to
  // 63, verifier at 64 and 65. For AES-128 it is 34, with the authentication key starting at 16.
  const std::size_t derived = 2 * key_length + 2;
  const bool ok = PKCS5_PBKDF2_HMAC_SHA1(password.c_str(), static_cast<int>(password.size()),
                                         salt.data(), static_cast<int>(salt_length), 1000,
                                         static_cast<int>(derived), keys.data()) == 1;
  EVP_MAC* hmac = ok ? EVP_MAC_fetch(nullptr, "HMAC", nullptr) : nullptr;
  EVP_MAC_CTX* mac = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
  // Wipes the keys and frees the MAC objects on each return below, including early ones. It is
  // declared after keys so that it is destroyed first; both free calls accept null.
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
  // A failed key derivation also ends here, since it leaves hmac and therefore mac null.
  if (mac == nullptr || EVP_MAC_init(mac, keys.data() + key_length, key_length, params) != 1) {
    return std::unexpected(zip_failure(ZIP_ER_MEMORY));
  }
  std::uint64_t left = st.comp_size - salt_length - kVerifier - kMac;
  std::vector<std::uint8_t> chunk(65'536);
  while (left > 0) {
    // Bounds memory to one chunk: 70,000 bytes left are hashed as 65,536 and then 4,464.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    if (auto r = read_exact(chunk.data(), want); !r) return r;
    EVP_MAC_update(mac, chunk.data(), want);
    left -= want;
  }
  std::array<std::uint8_t, kMac> stored{};
  if (auto r = read_exact(stored.data(), kMac); !r) return r;
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> computed{};
  // Starting from 0 means a failed EVP_MAC_final counts as a mismatch. SHA-1 gives 20 bytes, of
  // which zip stores and this compares the first 10.
  std::size_t computed_length = 0;
  EVP_MAC_final(mac, computed.data(), &computed_length, computed.size());
  if (computed_length < kMac || std::memcmp(computed.data(), stored.data(), kMac) != 0) {
    // Reported as a CRC error, which is_password_problem treats as a possible wrong password for
    // encrypted members.
    return std::unexpected(zip_failure(ZIP_ER_CRC));
  }
  return {};
}

// ZIP_FL_ENCRYPTED makes libzip return the stored bytes, neither decrypted nor decompressed, so no
// password is needed.
std::expected<std::unique_ptr<ZipMember>, ZipFailure> ZipArchive::open_raw(std::uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_ENCRYPTED);
  if (file == nullptr) return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  return std::unique_ptr<ZipMember>(new ZipMember(file));
}

std::expected<std::unique_ptr<ZipMember>, ZipFailure> ZipArchive::open_pkware(
    std::uint64_t index, const zip_stat_t& st, const SecureString* password) {
  if (password == nullptr) return std::unexpected(zip_failure(ZIP_ER_NOPASSWD));
  constexpr auto kNeeded = ZIP_STAT_COMP_SIZE | ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  const auto& records = directory_->records;
  // The libzip index is used directly on the directory records, so both must list members in the
  // same order. The needed fields are checked together, as each is passed to the reader.
  if (index >= records.size() || (st.valid & kNeeded) != kNeeded) {
    return std::unexpected(zip_failure(ZIP_ER_INCONS));
  }
  if (!PkwareMemberReader::decodes(st.comp_method)) {
    return std::unexpected(zip_unsupported_method(st.comp_method));
  }
  // zip_stat_t has no local header offset or raw DOS time, so those and the flags come from the
  // directory record, the rest from libzip.
  const ZipCentralRecord& record = records[index];
  const PkwareMember member{.local_header_offset = record.local_header_offset,
                            .compressed_size = st.comp_size,
                            .size = st.size,
                            .crc = st.crc,
                            .flags = record.flags,
                            .dos_time = record.dos_time,
                            .method = st.comp_method};
  auto reader = PkwareMemberReader::open(file_, member, *password);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return std::unique_ptr<ZipMember>(new ZipMember(std::move(*reader)));
}

std::expected<std::unique_ptr<ZipMember>, ZipFailure> ZipArchive::open_decoded(
    std::uint64_t index, const zip_stat_t& st, const SecureString* password) {
  constexpr auto kNeeded = ZIP_STAT_SIZE | ZIP_STAT_CRC;
  if ((st.valid & kNeeded) != kNeeded) return std::unexpected(zip_failure(ZIP_ER_INCONS));
  // open_member has already sent ZipCrypto members elsewhere and refused unknown encryption, so
  // here encrypted means AES.
  const bool encrypted =
      (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  zip_file_t* raw =
      zip_fopen_index_encrypted(archive_, index, ZIP_FL_COMPRESSED,
                                encrypted && password != nullptr ? password->c_str() : nullptr);
  if (raw == nullptr) return std::unexpected(failure_of(zip_get_error(archive_), "read"));
  // WinZip AES in its AE-2 form records no CRC: its authentication code checks the data.
  const std::optional<std::uint32_t> crc =
      encrypted && st.crc == 0 ? std::nullopt : std::optional<std::uint32_t>(st.crc);
  auto decoded = ZipDecodedMember::open(raw, st.comp_method, st.size, crc);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::unique_ptr<ZipMember>(new ZipMember(std::move(*decoded)));
}

ZipMember::ZipMember(zip_file* file) : file_(file) {}

ZipMember::ZipMember(std::unique_ptr<ZipDecodedMember> decoded) : decoded_(std::move(decoded)) {}

ZipMember::ZipMember(std::unique_ptr<PkwareMemberReader> pkware) : pkware_(std::move(pkware)) {}

// Only the libzip handle needs closing by hand; the other two readers are released by their
// unique_ptr.
ZipMember::~ZipMember() {
  if (file_ != nullptr) zip_fclose(file_);
}

// Each constructor sets one backend, and the first one present serves the read. The libzip handle
// is used only when neither of our own readers is set.
std::expected<std::size_t, ZipFailure> ZipMember::read(std::span<std::uint8_t> out) {
  if (pkware_) return pkware_->read(out);
  if (decoded_) return decoded_->read(out);
  const zip_int64_t n = zip_fread(file_, out.data(), out.size());
  if (n < 0) {
    zip_error_t* error = zip_file_get_error(file_);
    if (error == nullptr) return std::unexpected(zip_failure(ZIP_ER_INTERNAL));
    return std::unexpected(failure_of(error, "read"));
  }
  return static_cast<std::size_t>(n);
}

}  // namespace rk::archive
